struct point {
	int	x;		/* across */
	double	yy;		/* down */
	char	*label;		/* name */
};
int  a   = 1;     /* one */
long bbb = 22;    /* two */
char c   = 3;     /* three */
	switch (k) {
	case 1:		return "one";
	case 22:	return "two";
	default:	return "many";
	}
