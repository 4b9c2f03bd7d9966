/* The process floor: a program that does nothing, linked against libxml2 and
 * libxslt (built with --no-as-needed so that both are loaded at start-up). */
int main(void)
{
    return 0;
}
