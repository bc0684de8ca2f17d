/* keys.c -- the listing of the key checks */
#include <stdio.h>

/* A comment that runs
   over three lines
   and ends here */
static const char *word = "string";

int twice(int x)
{
	return x + x;	/* doubled */
}

int main(void)
{
	int i;
	for (i = 0; i < 3; i++)
		printf("%d\n", twice(i));
	return 0;
}
