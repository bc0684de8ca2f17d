/* parse.h: sums of whole numbers */
int parse_sum(const char *s, long *value);
