// The settings' one instance, apart from the file code so that everything that only reads a
// setting links without the settings file.
#include "clock/settings.h"

Settings settings;
