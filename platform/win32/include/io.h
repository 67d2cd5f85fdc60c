#pragma once
// The C runtime's descriptor functions, and freopen_s, which the Windows C runtime declares in stdio.h.
#include <cstdio>

typedef int errno_t;
errno_t freopen_s(FILE** stream, const char* fileName, const char* mode, FILE* oldStream);
int _dup2(int fd1, int fd2);
int _fileno(FILE* stream);
