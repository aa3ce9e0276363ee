#include "main/app_main.h"

int main(int argc, char** argv) { velto::app_main(argc, argv); }
