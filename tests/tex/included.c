/* included.c: a line with -- and ~ and ^ */
char *p = "a\tb";
