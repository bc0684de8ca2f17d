/* parse.c: sums of whole numbers */
#include <ctype.h>
#include "parse.h"

/* the first character after the blanks at s */
static const char *skip_blanks(const char *s)
{
	while (*s == ' ' || *s == '\t')
		s++;
	return s;
}

/* a number at *s; *s moves past it */
static int parse_number(const char **s, long *out)
{
	const char *p = skip_blanks(*s);

	if (!isdigit((unsigned char)*p))
		return 0;
	for (*out = 0; isdigit((unsigned char)*p); p++)
		*out = *out * 10 + (*p - '0');
	*s = p;
	return 1;
}

int parse_sum(const char *s, long *value)
{
	long term;

	if (!parse_number(&s, value))
		return 0;
	for (s = skip_blanks(s); *s == '+'; s = skip_blanks(s)) {
		s++;
		if (!parse_number(&s, &term))
			return 0;
		*value += term;
	}
	return *s == '\0';
}
