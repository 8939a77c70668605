#include "error/command_error.hpp"
