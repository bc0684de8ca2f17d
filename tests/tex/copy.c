/* Copy test: quotes, underscores, tildes and hyphens. */
int main(void)
{
	char *s = "it's a \"test\" -- with ~tilde~ and snake_case";
	int x_1 = a - b;	/* x-1 ~ y */
	if (p->next != NULL && q <- r)
		return '\\';
    indented_by_spaces(`grave`, ^caret, |bar|);
	return x_1 >= 0 ? 0 : -1;	// done
}
