/*
 * Defines the one shared ImageSet and the reset that empties it.
 */
#include "dropfiles/images.h"

namespace dropfile {

ImageSet Images;

void ResetImages() { Images = ImageSet{}; }

}  // namespace dropfile
