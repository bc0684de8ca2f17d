/* calc.c: reads sums such as "1 + 2 + 3" and prints their values */
#include <stdio.h>
#include "parse.h"

/* one line of input, without its newline */
static int read_line(char *buf, int size)
{
	int c, n = 0;

	while ((c = getchar()) != EOF && c != '\n')
		if (n < size - 1)
			buf[n++] = c;
	buf[n] = '\0';
	return c != EOF || n > 0;
}

int main(void)
{
	char line[256];
	long value;

	while (read_line(line, sizeof line)) {
		if (parse_sum(line, &value))
			printf("%ld\n", value);
		else
			fprintf(stderr, "calc: bad sum: %s\n", line);
	}
	return 0;
}
