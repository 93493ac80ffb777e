/* libTAVRO.so is made of the internal archive as a whole; this file only
 * gives the shared library a source of its own and checks that the public
 * header compiles as C. */
#include "TAVRO.h"
