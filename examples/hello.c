/* hello.c -- a small program to show what vellum makes of C source. */
#include <stdio.h>
#include <string.h>

#define GREETING "Hello, world"

struct counter {
	const char *name;	/* what is counted */
	int	    value;	/* how many so far */
};

/* Counts the vowels of s: never more than its length. */
static int count_vowels(const char *s)
{
	int n = 0;

	for (; *s != '\0'; s++)
		if (strchr("aeiouAEIOU", *s) != NULL)
			n++;
	return n;
}

int main(int argc, char **argv)
{
	struct counter c = { "vowels", 0 };
	int i;

	for (i = 1; i < argc; i++)
		c.value += count_vowels(argv[i]);
	printf("%s: %d %s\n", GREETING, c.value, c.name);
	return c.value > 0 ? 0 : 1;	/* fails when there are none */
}
