#include "platform/res/programpictures.h"

#include "platform/res/picture.h"

namespace {

// Tool bar of the web pane: Previous, Next, Stop Request, Go to Mark, 16 x 15
// each on the button face.
const char* const kWebBar[] = {
    "........#..............#........................................",
    ".......#g#............#g#...........########........#########...",
    "......#gg#............#gg#.........#rrrrrrrr#.......#bbbbbbbb#..",
    ".....#ggg#............#ggg#.......#rrrrrrrrrr#......#bbbbbbbb#..",
    "....#gggg#####....#####gggg#.....#rrrrrrrrrrrr#.....#bbbbbbbb#..",
    "...#gggggggggg#..#gggggggggg#....#rrrrrrrrrrrr#.....#bbbbbbbb#..",
    "..#ggggggggggg#..#ggggggggggg#...#rrwwwwwwwwrr#.....#bbbbbbbb#..",
    ".#gggggggggggg#..#gggggggggggg#..#rrwwwwwwwwrr#.....#bbbbbbbb#..",
    "..#ggggggggggg#..#ggggggggggg#...#rrwwwwwwwwrr#.....#########...",
    "...#gggggggggg#..#gggggggggg#....#rrrrrrrrrrrr#.....#...........",
    "....#gggg#####....#####gggg#.....#rrrrrrrrrrrr#.....#...........",
    ".....#ggg#............#ggg#.......#rrrrrrrrrr#......#...........",
    "......#gg#............#gg#.........#rrrrrrrr#.......#...........",
    ".......#g#............#g#...........########........#...........",
    "........#..............#..........................######........",
};

// List bullet of a page.
const char* const kBullet[] = {
    "wwwwwww",
    "ww###ww",
    "w#####w",
    "w#####w",
    "w#####w",
    "ww###ww",
    "wwwwwww",
};

// Cursor 6001: over a link.
const char* const kHand[] = {
    "mmmmmm###mmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmm#www#mmmmmmmmmmmmmmmmmmmmmm",
    "mmmmm#www#mmmmmmmmmmmmmmmmmmmmmm",
    "mmmmm#www#mmmmmmmmmmmmmmmmmmmmmm",
    "mmmmm#www#mmmmmmmmmmmmmmmmmmmmmm",
    "mmmmm#www#mmmmmmmmmmmmmmmmmmmmmm",
    "mmmmm#www###mmmmmmmmmmmmmmmmmmmm",
    "mmmmm#wwwwww###mmmmmmmmmmmmmmmmm",
    "mmmm##wwwwwwwww#mmmmmmmmmmmmmmmm",
    "mmm#w#wwwwwwwww#mmmmmmmmmmmmmmmm",
    "mm#ww#wwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#www#wwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#www#wwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "m#wwwwwwwwwwwww#mmmmmmmmmmmmmmmm",
    "mm##wwwwwwwwww#mmmmmmmmmmmmmmmmm",
    "mmm#wwwwwwwwww#mmmmmmmmmmmmmmmmm",
    "mmm#wwwwwwwwww#mmmmmmmmmmmmmmmmm",
    "mmmm##########mmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
};

// Cursor 6: while pages load.
const char* const kHourglass[] = {
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "m#####################mmmmmmmmmm",
    "mmm#################mmmmmmmmmmmm",
    "mm#wwwwwwwwwwwwwwwww#mmmmmmmmmmm",
    "mmm#wyyyyyyyyyyyyyw#mmmmmmmmmmmm",
    "mmmm#wyyyyyyyyyyyw#mmmmmmmmmmmmm",
    "mmmmm#wyyyyyyyyyw#mmmmmmmmmmmmmm",
    "mmmmmm#wyyyyyyyw#mmmmmmmmmmmmmmm",
    "mmmmmmm#wwwwwww#mmmmmmmmmmmmmmmm",
    "mmmmmmmm#wwwww#mmmmmmmmmmmmmmmmm",
    "mmmmmmmmm#www#mmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmm#w#mmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmm#y#mmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmm#y#mmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmm#y#mmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmm#wyw#mmmmmmmmmmmmmmmmmm",
    "mmmmmmmm#wwyww#mmmmmmmmmmmmmmmmm",
    "mmmmmmm#wyyyyyw#mmmmmmmmmmmmmmmm",
    "mmmmmm#wyyyyyyyw#mmmmmmmmmmmmmmm",
    "mmmmm#wyyyyyyyyyw#mmmmmmmmmmmmmm",
    "mmmm#wyyyyyyyyyyyw#mmmmmmmmmmmmm",
    "mmm#wyyyyyyyyyyyyyw#mmmmmmmmmmmm",
    "mm#wyyyyyyyyyyyyyyyw#mmmmmmmmmmm",
    "m#####################mmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
};

const char kFace[] = ".C0C0C0 #000000 g00A000 rD00000 wFFFFFF b0000FF";
const char kPage[] = "wFFFFFF #000000";
const char kCursor[] = "mFF00FF #000000 wFFFFFF yE0C000";

const ResPicture kBitmaps[] = {
    {1089, 64, 15, kFace, kWebBar, 0, 0},
    {138, 7, 7, kPage, kBullet, 0, 0},
};
const ResPicture kCursors[] = {
    {6001, 32, 32, kCursor, kHand, 7, 0},
    {6, 32, 32, kCursor, kHourglass, 11, 12},
};

}  // namespace

void platformAddProgramPictures() {
  platformAddBitmaps(kBitmaps);
  platformAddCursors(kCursors);
}
