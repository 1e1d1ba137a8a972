/* A program that copies its argument into a fixed buffer: with _FORTIFY_SOURCE the
   compiler checks the copy at run time (__strcpy_chk), without it the copy is plain. */
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    char name[16];
    strcpy(name, argc > 1 ? argv[1] : "fixture");
    printf("%s\n", name);
    return 0;
}
