/* fetch.c -- the code of the article converted from other packages */
#include <stdio.h>
#include <string.h>

/* Reads one header line into buf; returns its length. */
static int read_header(FILE *in, char *buf, int size)
{
	if (fgets(buf, size, in) == NULL)
		return -1;
	return (int) strlen(buf);
}

// [start-fetch]
int fetch(const char *path)
{
	FILE *in = fopen(path, "r");
	char buf[256];
	int n = read_header(in, buf, sizeof buf);
	fclose(in);
	return n;
}
// [end-fetch]

int main(int argc, char **argv)
{
	return argc > 1 ? fetch(argv[1]) : 1;
}
