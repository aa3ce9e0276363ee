#pragma once
#include "common/io_error.h"
