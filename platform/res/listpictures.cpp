// Pictures of the program's bitmap list boxes: the directory rows (a user,
// a user whose mail goes to a gateway, a user replicated from another
// server, a group; 17 pixels high each) and the rows of chosen files.
#include "platform/res/listpictures.h"

#include <mutex>

#include "platform/res/picture.h"

namespace {

// Bitmap 1027: four pictures of 16 x 17, one below the other.
const char* const kDirectoryRows[] = {
    "mmmmmmmmmmmmmmmm",
    "mmmmmm####mmmmmm",
    "mmmmm#yyyy#mmmmm",
    "mmmm#yyyyyy#mmmm",
    "mmmm#y#yy#y#mmmm",
    "mmmm#yyyyyy#mmmm",
    "mmmm#yy##yy#mmmm",
    "mmmmm#yyyy#mmmmm",
    "mmmmmm####mmmmmm",
    "mmmm########mmmm",
    "mmm#bbbbbbbb#mmm",
    "mm#bbbbbbbbbb#mm",
    "mm#bbbbbbbbbb#mm",
    "mm#bbbbbbbbbb#mm",
    "mm#bbbbbbbbbb#mm",
    "mm############mm",
    "mmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmm",
    "mmmmmm####mmmmmm",
    "mmmmm#yyyy#mmmmm",
    "mmmm#yyyyyy#mmmm",
    "mmmm#y#yy#y#mmmm",
    "mmmm#yyyyyy#mmmm",
    "mmmm#yy##yy#mmmm",
    "mmmmm#yyyy#mmmmm",
    "mmmmmm####mmmmmm",
    "mmmm########mmmm",
    "mmm#bbb#########",
    "mm#bbbb#w#www#w#",
    "mm#bbbb#ww#w#ww#",
    "mm#bbbb#www#www#",
    "mm#bbbb#wwwwwww#",
    "mm##############",
    "mmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmm",
    "mmmmmm####mmmmmm",
    "mmmmm#yyyy#mmmmm",
    "mmmm#yyyyyy#mmmm",
    "mmmm#y#yy#y#mmmm",
    "mmmm#yyyyyy#mmmm",
    "mmmm#yy##yy#mmmm",
    "mmmmm#yyyy#mmmmm",
    "mmmmmm####mmmmmm",
    "mmmm########mmmm",
    "mmm#eeeeeeee#mmm",
    "mm#eeeeeeeeee#mm",
    "mm#eeeeeeeeee#mm",
    "mm#eeeeeeeeee#mm",
    "mm#eeeeeeeeee#mm",
    "mm############mm",
    "mmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmm",
    "mmm###mmmm###mmm",
    "mm#yyy#mm#yyy#mm",
    "mm#yyy#mm#yyy#mm",
    "mmm###mmmm###mmm",
    "mm#####mm#####mm",
    "m#rrrr###bbbbb#m",
    "m#rrr#yyy#bbbb#m",
    "m#####yyy######m",
    "mmmmmm###mmmmmmm",
    "mmmmm#####mmmmmm",
    "mmmm#eeeee#mmmmm",
    "mmmm#eeeee#mmmmm",
    "mmmm#######mmmmm",
    "mmmmmmmmmmmmmmmm",
};

// Bitmap 155: one document of 16 x 16.
const char* const kFileRow[] = {
    "mmmmmmmmmmmmmmmm",
    "mm#######mmmmmmm",
    "mm#wwwww##mmmmmm",
    "mm#wwwww#w#mmmmm",
    "mm#wwwww####mmmm",
    "mm#wwwwwwww#mmmm",
    "mm#w####www#mmmm",
    "mm#wwwwwwww#mmmm",
    "mm#w######w#mmmm",
    "mm#wwwwwwww#mmmm",
    "mm#w######w#mmmm",
    "mm#wwwwwwww#mmmm",
    "mm#w#####ww#mmmm",
    "mm#wwwwwwww#mmmm",
    "mm##########mmmm",
    "mmmmmmmmmmmmmmmm",
};

const char kPalette[] = "mFF00FF #000000 wFFFFFF yFFFF00 b0000FF e008000 rC00000";

const ResPicture kListBitmaps[] = {
    {kDirectoryRowsBitmapId, 16, 68, kPalette, kDirectoryRows, 0, 0},
    {kFileRowBitmapId, 16, 16, kPalette, kFileRow, 0, 0},
};

std::once_flag added;

}  // namespace

void platformAddListPictures() {
  std::call_once(added, [] { platformAddBitmaps(kListBitmaps); });
}
