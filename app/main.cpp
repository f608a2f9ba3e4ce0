// app/main.cpp: the program's entry. Arguments are ignored; the program reads no environment.
#include "app/app.h"

int main() { Run_Program(); }
