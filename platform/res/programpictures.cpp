/*
 * Supplies the program's bitmaps, icons and cursors, most of them composed at run time from small
 * text maps. Each add function paints a Canvas, keep moves it into storage that stays for the life
 * of the program, and the resulting ResPicture is registered under its id. Pictures that need no
 * composing sit in kBitmaps and kCursors and are registered directly. Composing runs once, because
 * the list of kept pictures has no lock of its own. A character missing from a picture's palette
 * makes the whole picture unusable, a long strip included, so maps and palettes have to change
 * together.
 */
#include "platform/res/programpictures.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/res/picture.h"
#include "platform/res/splashpicture.h"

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

// A letter has its meaning from the palette it is used with: r is D00000 here and FF0000 in
// kColours, so moving a map to another palette can change its colours.
const char kFace[] = ".C0C0C0 #000000 g00A000 rD00000 wFFFFFF b0000FF";
// kBullet is drawn with this palette for bitmap 138 and with kColours inside bitmap 139; both
// define w and #.
const char kPage[] = "wFFFFFF #000000";
const char kCursor[] = "mFF00FF #000000 wFFFFFF yE0C000";
// The colours of the pictures put together below: 'm' is the key colour
// (replaced by a system colour, or transparent in icons and cursors), '.'
// the button face.
const char kColours[] =
    "mFF00FF #000000 wFFFFFF .C0C0C0 lC0C0C0 d808080 b0000FF n000080 c80C0FF eC0FFC0 rFF0000 "
    "yFFFF00 g008000 sFFC090 k404040";

// --- item pictures: 14 x 14 (the book 12 x 14, the state cells 11 x 11) ----------------

const char* const kSubject[] = {
    "mmmmmmmmmmmmmm",
    "mm##########mm",
    "m#wwwwwwwwww#m",
    "#wwwwwwwwwwww#",
    "#ww#######www#",
    "#wwwwwwwwwwww#",
    "#ww########ww#",
    "#wwwwwwwwwwww#",
    "m#wwwwwwwwww#m",
    "mm####ww####mm",
    "mmmmm#w#mmmmmm",
    "mmmm#w#mmmmmmm",
    "mmm##mmmmmmmmm",
    "mmmmmmmmmmmmmm",
};
// The bubble is filled with c alone, which lets the posting strip recolour it by depth while the
// outline, text lines and arrow stay as they are.
const char* const kReply[] = {
    "mmmmmmmmmmmmmm",
    "mmmm#########m",
    "mmm#ccccccccc#",
    "mmm#c#######c#",
    "mmm#ccccccccc#",
    "mmm#c#####ccc#",
    "mmmm####cc###m",
    "mmmmmmm#c#mmmm",
    "mmmmmmm##mmmmm",
    "m#mmmmmmmmmmmm",
    "m##mmmmmmmmmmm",
    "m#######mmmmmm",
    "m##mmmmm#mmmmm",
    "m#mmmmmmm#mmmm",
};
const char* const kBulletin[] = {
    "mmmmmmmmmmmmmm",
    "mmmmmmrrmmmmmm",
    "mmmmmrrrrmmmmm",
    "m#####rr#####m",
    "m#yyyyy#yyyy#m",
    "m#y###yyyyyy#m",
    "m#yyyyyyyyyy#m",
    "m#y#######yy#m",
    "m#yyyyyyyyyy#m",
    "m#y######yyy#m",
    "m#yyyyyyyyyy#m",
    "m############m",
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
};
const char* const kFolder[] = {
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
    "m####mmmmmmmmm",
    "#yyyy#mmmmmmmm",
    "#yyyyy#######m",
    "#ywwwwwwwwwy#m",
    "#ywyyyyyyyyy#m",
    "#yyyyyyyyyyy#m",
    "#yyyyyyyyyyy#m",
    "#yyyyyyyyyyy#m",
    "#yyyyyyyyyyy#m",
    "#############m",
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
};
// Paper is w and ink is #. The picture of an older revision replaces both letters, so another
// letter in this map would keep its full colour there.
const char* const kDocument[] = {
    "mm#######mmmmm",
    "mm#wwwww##mmmm",
    "mm#wwwww#w#mmm",
    "mm#w###w####mm",
    "mm#wwwwwwww#mm",
    "mm#w######w#mm",
    "mm#wwwwwwww#mm",
    "mm#w######w#mm",
    "mm#wwwwwwww#mm",
    "mm#w######w#mm",
    "mm#wwwwwwww#mm",
    "mm#w####www#mm",
    "mm#wwwwwwww#mm",
    "mm##########mm",
};
// The lower right corner is covered by the lock in two cells of bitmap 204, so details drawn there
// are lost in those cells.
const char* const kFile[] = {
    "mmmmmmmmmmmmmm",
    "m###########mm",
    "m#b#wwwww#b#mm",
    "m#b#wwwww#bb#m",
    "m#b#wwwww#bb#m",
    "m#bb#####bbb#m",
    "m#bbbbbbbbbb#m",
    "m#bb######bb#m",
    "m#bb#ll#l#bb#m",
    "m#bb#ll#l#bb#m",
    "m#bb#ll#l#bb#m",
    "m############m",
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
};
const char* const kUser[] = {
    "mmmmmmmmmmmmmm",
    "mmmmm####mmmmm",
    "mmmm#ssss#mmmm",
    "mmmm#s##s#mmmm",
    "mmmm#ssss#mmmm",
    "mmmm#s##s#mmmm",
    "mmmmm#ss#mmmmm",
    "mmm###bb###mmm",
    "mm#bbbbbbbb#mm",
    "m#bbbbbbbbbb#m",
    "m#bbbbbbbbbb#m",
    "m#bbbbbbbbbb#m",
    "m############m",
    "mmmmmmmmmmmmmm",
};
const char* const kGroup[] = {
    "mmmmmmmmmmmmmm",
    "mmmmmmmm####mm",
    "mm####m#ssss#m",
    "m#ssss##s##s#m",
    "m#s##s##ssss#m",
    "m#ssss#m#ss#mm",
    "mm#ss#m#ggg#mm",
    "m#bbbb#ggggg#m",
    "#bbbbbb#ggggg#",
    "#bbbbbb#ggggg#",
    "#bbbbbb#######",
    "#bbbbbb#mmmmmm",
    "########mmmmmm",
    "mmmmmmmmmmmmmm",
};
const char* const kEnvelope[] = {
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
    "##############",
    "#w#wwwwwwww#w#",
    "#ww#wwwwww#ww#",
    "#www#wwww#www#",
    "#wwww####wwww#",
    "#wwwwwwwwwwww#",
    "#wwwwwwwrrrrw#",
    "#wwwwwwwrrrrw#",
    "#wwwwwwwwwwww#",
    "##############",
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
};
const char* const kLink[] = {
    "mmmmmmmmmmmmmm",
    "mmmmmmmm#mmmmm",
    "mmmmmmmm##mmmm",
    "mmmmmmmm#g#mmm",
    "m########gg#mm",
    "m#gggggggggg#m",
    "m#ggggggggggg#",
    "m#gggggggggg#m",
    "m########gg#mm",
    "mmmmmmmm#g#mmm",
    "mmmmmmmm##mmmm",
    "mmmmmmmm#mmmmm",
    "mmmmmmmmmmmmmm",
    "mmmmmmmmmmmmmm",
};
// Twelve columns wide, unlike the 14 of the other item maps, so the places that mix them shift it
// by one more column to centre it. The cover is r, the letter that bitmap 151 replaces for each
// section colour.
const char* const kBook[] = {
    "mmmmmmmmmmmm",
    "m##########m",
    "m#rrrrrrrr#m",
    "m#r#rrrrrr#m",
    "m#r#r####r#m",
    "m#r#r#ww#r#m",
    "m#r#r####r#m",
    "m#r#rrrrrr#m",
    "m#r#rrrrrr#m",
    "m#r#rrrrrr#m",
    "m#r########m",
    "m#r#wwwwwww#",
    "m#########w#",
    "mmmmmmmmm##m",
};
const char* const kNew[] = {
    "mmmmmmmmmmm",
    "mmmmm#mmmmm",
    "mm#mm#mm#mm",
    "mmm#y#y#mmm",
    "mmmmyyymmmm",
    "m##yyryy##m",
    "mmmmyyymmmm",
    "mmm#y#y#mmm",
    "mm#mm#mm#mm",
    "mmmmm#mmmmm",
    "mmmmmmmmmmm",
};
const char* const kUnread[] = {
    "mmmmmmmmmmm",
    "mmmmmmmmmmm",
    "mmmm###mmmm",
    "mmm#bbb#mmm",
    "mm#bbbbb#mm",
    "mm#bbbbb#mm",
    "mm#bbbbb#mm",
    "mmm#bbb#mmm",
    "mmmm###mmmm",
    "mmmmmmmmmmm",
    "mmmmmmmmmmm",
};
// The inside of the ring is the key colour, so the list's background shows through, where the
// unread marker is filled.
const char* const kOpened[] = {
    "mmmmmmmmmmm",
    "mmmmmmmmmmm",
    "mmmm###mmmm",
    "mmm#mmm#mmm",
    "mm#mmmmm#mm",
    "mm#mmmmm#mm",
    "mm#mmmmm#mm",
    "mmm#mmm#mmm",
    "mmmm###mmmm",
    "mmmmmmmmmmm",
    "mmmmmmmmmmm",
};

// A clip (attachments) and a lock, laid over item pictures.
const char* const kClip[] = {
    ".##.",
    "#..#",
    "#.##",
    "#.##",
    "#.##",
    "#..#",
    ".##.",
};
// The body letter x is in no palette. Each put of this map has to turn x into a real colour, or
// the finished strip is rejected as malformed. The dots are the part left out when it is laid over
// a picture.
const char* const kLock[] = {
    ".###.",
    "#...#",
    "#...#",
    "#####",
    "#xxx#",
    "#####",
};

// Summary markers, 7 x 9: open (pointing down) and closed (pointing right).
const char* const kMarkers[] = {
    "wwwwwwwwwwwwww",
    "wwwwwwww#wwwww",
    "#######w##wwww",
    "w#####ww###www",
    "ww###www####ww",
    "www#wwww###www",
    "wwwwwwww##wwww",
    "wwwwwwww#wwwww",
    "wwwwwwwwwwwwww",
};

// The new-below markers, 5 x 5: new items below, and none new.
const char* const kBelow[] = {
    "mmbmmmmdmm",
    "mbbbmmdddm",
    "bbbbbddddd",
    "mbbbmmdddm",
    "mmbmmmmdmm",
};

// Background of the header strips.
const char* const kHeaderPattern[] = {
    "llllllld", "lllllldl", "llllldll", "lllldlll", "llldllll", "lldlllll", "ldllllll", "dlllllll",
};

// --- the main frame's toolbar: 16 x 15 images in button order ----------------------------
// Explore, Track, Search, New Subject, Reply, Open conversation, Close, New
// Only, Next New, Mark for Track, FYI, Open, Save As, View hypertext, and
// Track again with its activity light (shown while there is news).
const char* const kToolImages[] = {
    // explore
    "................",
    ".####...........",
    ".#yy#...........",
    ".####...........",
    "..#.............",
    "..#...####......",
    "..####.yy#......",
    "..#...####......",
    "..#.............",
    "..#...####......",
    "..####.bb#......",
    "......####......",
    "................",
    "................",
    "................",
    // track
    "................",
    "..#.............",
    "..#######.......",
    "..#rrrrrr##.....",
    "..#rrrrrrrr#....",
    "..#rrrrrrr#.....",
    "..#rrrrrr#......",
    "..########......",
    "..#.............",
    "..#...#######...",
    "..#...#wwwww#...",
    "..#...#w###w#...",
    "..#...#wwwww#...",
    ".###..#######...",
    "................",
    // search
    "................",
    "................",
    "..####...####...",
    ".#bbbb#.#bbbb#..",
    ".#bwbb###bwbb#..",
    ".#bbbb#w#bbbb#..",
    ".#bbbb###bbbb#..",
    ".######.######..",
    ".#dddd#.#dddd#..",
    ".#dddd#.#dddd#..",
    ".######.######..",
    "................",
    "................",
    "................",
    "................",
    // newsubject
    "..........y.....",
    "..#######.y.y...",
    "..#wwwww#yyy....",
    "..#wwwww#.yyy...",
    "..#w###w#y.y....",
    "..#wwwww#..y....",
    "..#w####w#......",
    "..#wwwwwww#.....",
    "..#w#####w#.....",
    "..#wwwwwww#.....",
    "..#w#####w#.....",
    "..#wwwwwww#.....",
    "..#w####ww#.....",
    "..#wwwwwww#.....",
    "..#########.....",
    // reply
    "................",
    "...#########....",
    "..#wwwwwwwww#...",
    "..#w#######w#...",
    "..#wwwwwwwww#...",
    "..#w#####www#...",
    "...###www###....",
    ".....#w##.......",
    ".....##.........",
    "..g.............",
    "..gg............",
    "..ggggggg.......",
    "..gg.....g......",
    "..g.......g.....",
    "..........g.....",
    // conversation
    "................",
    ".#########......",
    "#wwwwwwwww#.....",
    "#w#######w#.....",
    "#wwwwwwwww#.....",
    ".###w######.....",
    "...#w#########..",
    "...##bbbbbbbbb#.",
    ".....#b#####bb#.",
    ".....#bbbbbbbbb#",
    ".....#b####bbbb#",
    "......####bb###.",
    ".........#b#....",
    ".........##.....",
    "................",
    // close
    "................",
    "................",
    "..##.......##...",
    "..#r#.....#r#...",
    "...#r#...#r#....",
    "....#r#.#r#.....",
    ".....#r#r#......",
    "......#r#.......",
    ".....#r#r#......",
    "....#r#.#r#.....",
    "...#r#...#r#....",
    "..#r#.....#r#...",
    "..##.......##...",
    "................",
    "................",
    // newonly
    "................",
    ".############...",
    ".#wwwwwwwwww#...",
    "..#wwwwwwww#....",
    "...#wwwwww#.....",
    "....#wwww#......",
    ".....#ww#.......",
    ".....#ww#.......",
    ".....#ww#..y....",
    ".....#ww#.yyy...",
    ".....#ww#yyyyy..",
    ".....####.yyy...",
    "...........y....",
    "................",
    "................",
    // nextnew
    "................",
    "......###.......",
    "......#b#.......",
    "......#b#.......",
    "......#b#.......",
    "......#b#.......",
    "...####b####....",
    "....#bbbbb#.....",
    ".....#bbb#......",
    "......#b#.......",
    ".......#........",
    ".....y.....y....",
    "....yyy...yyy...",
    ".....y.....y....",
    "................",
    // mark
    "................",
    "....#...........",
    "....######......",
    "....#rrrrr##....",
    "....#rrrrrrr#...",
    "....#rrrrrr#....",
    "....#rrrrr#.....",
    "....#######.....",
    "....#...........",
    "....#...........",
    "....#...........",
    "....#...........",
    "....#...........",
    "...###..........",
    "................",
    // fyi
    "................",
    "................",
    ".##############.",
    ".#w#wwwwwwww#w#.",
    ".#ww#wwwwww#ww#.",
    ".#www#wwww#www#.",
    ".#wwww####wwww#.",
    ".#wwwwwwwwwwww#.",
    ".#wwwwwwwrrrrw#.",
    ".#wwwwwwwrrrrw#.",
    ".#wwwwwwwwwwww#.",
    ".##############.",
    "................",
    "................",
    "................",
    // open
    "................",
    "................",
    "..####..........",
    ".#yyyy#.........",
    "#yyyyyy######...",
    "#ywwwwwwwwww#...",
    "#yw###########..",
    "#yw#yyyyyyyyyy#.",
    "#y#yyyyyyyyyy#..",
    "#y#yyyyyyyyyy#..",
    "##yyyyyyyyyy#...",
    "##yyyyyyyyyy#...",
    "#############...",
    "................",
    "................",
    // saveas
    "................",
    ".#############..",
    ".#n#wwwwwww#n#..",
    ".#n#wwwwwww#n#..",
    ".#n#wwwwwww#n#..",
    ".#n#wwwwwww#n#..",
    ".#nn#######nn#..",
    ".#nnnnnnnnnnn#..",
    ".#nn#######nn#..",
    ".#nn#ddd#d#nn#..",
    ".#nn#ddd#d#nn#..",
    ".#nn#ddd#d#nn#..",
    ".##############.",
    "................",
    "................",
    // hypertext
    "................",
    ".....######.....",
    "...##bbggbb##...",
    "..#bbbggggbbb#..",
    ".#bbbbggggbbbb#.",
    ".#bggbbggbbbbb#.",
    "#bgggbbbbbbggbb#",
    "#bgggggbbbgggbb#",
    "#bbggggbbggggbb#",
    "#bbbgggbbgggbbb#",
    ".#bbbbggbbggbb#.",
    ".#bbbbbgbbbbbb#.",
    "..#bbbbbbbbbb#..",
    "...##bbbbbb##...",
    ".....######.....",
    // tracklit
    "................",
    "..#.........y...",
    "..#######.y.y.y.",
    "..#rrrrrr##yyy..",
    "..#rrrrrrrryyyyy",
    "..#rrrrrrr#.yyy.",
    "..#rrrrrr#.y.y.y",
    "..########..y...",
    "..#.............",
    "..#...#######...",
    "..#...#wwwww#...",
    "..#...#w###w#...",
    "..#...#wwwww#...",
    ".###..#######...",
    "................",
};
// Has to agree with kToolImages, which holds 15 rows for each image, 225 in all. Nothing checks
// this when compiling, and addToolbars finds an image by its row offset.
constexpr int kToolCount = 15;
// Same order as the images. A button is 35 pixels wide and a letter takes 4, so seven characters
// need 27 pixels and eight would need 31.
const char* const kToolLabels[kToolCount] = {"EXPLORE", "TRACK", "SEARCH", "SUBJECT", "REPLY",   "CONVERS", "CLOSE", "NEWONLY",
                                             "NEXTNEW", "MARK",  "FYI",    "OPEN",    "SAVE AS", "WEB",     "TRACK"};

// Letters of the labels, 3 x 5.
struct Letter {
  // Compared exactly, so a label has to be in capitals to find its glyph.
  char c;
  const char* rows[5];
};
// Holds the letters the labels use and no others. A new label with, say, a G or a D needs its
// glyph added here, or the letter is left as a gap.
const Letter kLetters[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}}, {'E', {"###", "#..", "##.", "#..", "###"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}}, {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}}, {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}}, {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}}, {'W', {"#.#", "#.#", "###", "###", "#.#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}}, {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
};

// --- pictures put together when they are added ---------------------------------------------

// A picture under construction: rows of palette characters.
struct Canvas {
  // Plain numbers beside the rows, so keep can still read the size after it has moved the rows
  // away.
  int width, height;
  std::vector<std::string> rows;
  Canvas(int w, int h, char fill) : width(w), height(h), rows(size_t(h), std::string(size_t(w), fill)) {}
  // Points outside the canvas are dropped, so the drawing methods may run over an edge without
  // checks of their own.
  void set(int x, int y, char c) {
    if (x >= 0 && y >= 0 && x < width && y < height) rows[size_t(y)][size_t(x)] = c;
  }
  // Copies a map at (x, y); skip is a character left out (the map's
  // background), and from/to pairs recolour on the way.
  void put(const char* const* map, int mapHeight, int x, int y, char skip = 0, const char* from = "",
           const char* to = "") {
    // A row ends at its terminator, but the number of rows is taken on trust: mapHeight must not
    // exceed the rows the map really has.
    for (int r = 0; r < mapHeight; ++r)
      for (int c = 0; map[r][c]; ++c) {
        char v = map[r][c];
        // Compared before recolouring, so skip names a letter of the map and not of the result.
        // The default 0 matches nothing, and then the map's background is copied as well.
        if (v == skip) continue;
        // Letters pair up by position: from "w#" and to "ld" make w into l and # into d. Each
        // letter is replaced once, with no chaining, and to needs at least as many letters as
        // from.
        if (const char* at = strchr(from, v); at && *at) v = to[at - from];
        set(x + c, y + r, v);
      }
  }
  // The right and bottom limits are excluded: fill(2, 4, 30, 28) paints columns 2 to 29 and rows 4
  // to 27. Equal or reversed limits paint nothing.
  void fill(int x0, int y0, int x1, int y1, char c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  // Measures from the centre of each pixel. With centre 16 and radius 15, column 1 lies 14.5 away
  // and is painted, column 0 lies 15.5 away and is not, so the disc spans columns 1 to 30 evenly.
  void disc(double cx, double cy, double radius, char c) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= radius * radius) set(x, y, c);
  }
  // A map scaled up by a whole factor.
  void putScaled(const char* const* map, int mapHeight, int x, int y, int scale, char ink) {
    // Only # is drawn, each as a square of scale pixels; other characters leave the canvas
    // untouched. A 5 x 7 glyph at scale 3 covers 15 x 21 pixels.
    for (int r = 0; r < mapHeight; ++r)
      for (int c = 0; map[r][c]; ++c)
        if (map[r][c] == '#') fill(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale, ink);
  }
};

// Made pictures live as long as the program: the tables keep them by reference.
struct Made {
  // Owns the characters; pointers refers to these strings and picture refers to pointers. Changing
  // rows or pointers after keep has filled them would leave the picture pointing at freed memory.
  std::vector<std::string> rows;
  std::vector<const char*> pointers;
  ResPicture picture;
};
// A deque, because adding at its end leaves existing elements where they are. A vector would move
// them as it grows, and the addresses already held by the resource tables would go stale.
std::deque<Made>& madePictures() {
  static auto* made = new std::deque<Made>;
  return *made;
}

// Takes over the canvas rows and returns a picture that can be registered by reference. The
// palette is stored as a pointer, so it must be a constant that lives as long as the program, not
// a local string.
const ResPicture* keep(UINT id, Canvas&& canvas, const char* palette, int hotX = 0, int hotY = 0) {
  Made& m = madePictures().emplace_back();
  // The rows have to reach their final place before their addresses are taken, and the pointer
  // list has to be complete before its data address goes into the picture.
  m.rows = std::move(canvas.rows);
  for (const std::string& r : m.rows) m.pointers.push_back(r.c_str());
  m.picture = ResPicture{id, canvas.width, canvas.height, palette, m.pointers.data(), hotX, hotY};
  return &m.picture;
}

// Accepts a real array and refuses a plain pointer, so the height cannot be wrong for a map passed
// by name.
template <size_t N>
constexpr int heightOf(const char* const (&)[N]) {
  return int(N);
}

// Item pictures on the key colour. Each cell of a strip is one picture,
// recoloured where the strip asks.
struct Cell {
  // Must have 14 rows, since strip reads that many whatever map it is given.
  const char* const* map;
  // The letters to replace, matched by position with those in to; an empty string keeps the map's
  // colours.
  const char* from;
  const char* to;
  bool clip;
};

// Lays the cells side by side from the left, so a cell's offset is its index times cellWidth.
// Inserting a cell moves the ones after it and breaks code that uses fixed offsets.
const ResPicture* strip(UINT id, int cellWidth, std::initializer_list<Cell> cells) {
  Canvas c(cellWidth * int(cells.size()), 14, 'm');
  int x = 0;
  for (const Cell& cell : cells) {
    c.put(cell.map, 14, x, 0, 0, cell.from, cell.to);
    // The clip is 4 columns wide and sits in the cell's upper right corner. In the cell at 112 it
    // covers columns 122 to 125, and its outline is drawn in k to tell it from the black of the
    // picture.
    if (cell.clip) c.put(kClip, heightOf(kClip), x + cellWidth - 4, 0, '.', "#", "k");
    x += cellWidth;
  }
  return keep(id, std::move(c), kColours);
}

void addItemBitmaps() {
  // 115: item pictures 15 x 14 one under the other: section, folder,
  // subject, reply, document, file, a new subject (the Color page's sample
  // at y 84) and an FYI.
  {
    const char* const* maps[] = {kBook, kFolder, kSubject, kReply, kDocument, kFile, kSubject, kEnvelope};
    Canvas c(15, 14 * 8, 'm');
    // The cell is 15 wide: a 14-column map at 1 ends at the right edge, and the 12-column book at
    // 2 leaves one column free there. The seventh picture starts at 14 * 6 = 84.
    for (int i = 0; i < 8; ++i) c.put(maps[i], 14, maps[i] == kBook ? 2 : 1, 14 * i);
    const ResPicture* p = keep(115, std::move(c), kColours);
    platformAddBitmaps(p, 1);
  }
  // 1016: the state strip, 11 x 11 cells: new, unread, opened.
  {
    // Three cells of 11 give 33 columns, and the maps are placed at multiples of 11 in the order
    // new, unread, opened.
    Canvas c(33, 11, 'm');
    c.put(kNew, 11, 0, 0);
    c.put(kUnread, 11, 11, 0);
    c.put(kOpened, 11, 22, 0);
    platformAddBitmaps(keep(1016, std::move(c), kColours), 1);
  }
  // 1065 and 1028: the posting strip and its alternative (grey bubbles), 14
  // wide: subjects, a folder, the bulletin at 42, replies at 70 and 84 (odd
  // and even depth) and with attachments at 112 and 126, a document, a link
  // at 140.
  for (UINT id : {1065u, 1028u}) {
    // Both strips share one cell list, so their offsets cannot drift apart. For 1065 the
    // replacements of w by w and c by c change nothing; for 1028 they turn the paper and the odd
    // replies to l and the even replies to d.
    bool alt = id == 1028;
    const char* bubble = alt ? "l" : "c";
    const char* evenBubble = alt ? "d" : "e";
    platformAddBitmaps(strip(id, 14,
                             {{kSubject, "w", alt ? "l" : "w", false},
                              {kSubject, "w", alt ? "l" : "w", false},
                              {kFolder, "", "", false},
                              {kBulletin, "", "", false},
                              {kSubject, "w", alt ? "l" : "w", false},
                              {kReply, "c", bubble, false},
                              {kReply, "c", evenBubble, false},
                              {kDocument, "", "", false},
                              {kReply, "c", bubble, true},
                              {kReply, "c", evenBubble, true},
                              {kLink, "", "", false}}),
                       1);
  }
  // 151: the section icons, 12 wide, one book in sixteen colours.
  {
    Canvas c(12 * 16, 14, 'm');
    // One letter for each cell, all of them from kColours. There are eleven different ones: cells
    // 11 to 15 repeat the colours of cells 0 to 4, so a section 11 places on looks the same.
    const char colours[] = "rbgnyd.sekcrbgny";
    for (int i = 0; i < 16; ++i) {
      // put expects strings for its replacement, so the single letter gets a terminator.
      char to[2] = {colours[i], 0};
      c.put(kBook, 14, 12 * i, 0, 0, "r", to);
    }
    platformAddBitmaps(keep(151, std::move(c), kColours), 1);
  }
  // 204: document icons, 14 wide: a document, its current revision (14), an
  // older one (28, greyed), two spares, a file (70), locked by another
  // (84, red lock) and by this user (98, green lock).
  {
    Canvas c(14 * 8, 14, 'm');
    c.put(kDocument, 14, 0, 0);
    c.put(kDocument, 14, 14, 0);
    // Paper and ink are both replaced, w by l and # by d, which greys the whole sheet and leaves
    // its shape as it was.
    c.put(kDocument, 14, 28, 0, 0, "w#", "ld");
    c.put(kDocument, 14, 42, 0);
    c.put(kDocument, 14, 56, 0);
    c.put(kFile, 14, 70, 0);
    c.put(kFile, 14, 84, 0);
    // The lock is 5 x 6, so at 84 + 9 and row 8 it fills columns 93 to 97 and rows 8 to 13, the
    // lower right corner of the cell. A larger lock would run into the next cell.
    c.put(kLock, heightOf(kLock), 84 + 9, 8, '.', "x", "r");
    c.put(kFile, 14, 98, 0);
    c.put(kLock, heightOf(kLock), 98 + 9, 8, '.', "x", "g");
    platformAddBitmaps(keep(204, std::move(c), kColours), 1);
  }
  platformAddBitmaps(strip(1026, 14, {{kUser, "", "", false}}), 1);
  platformAddBitmaps(strip(1019, 14, {{kGroup, "", "", false}}), 1);
  platformAddBitmaps(strip(1036, 14, {{kEnvelope, "", "", false}}), 1);
  {
    // Both 5 x 5 markers come from one map, the new-items marker at 0 and the other at 5.
    Canvas c(10, 5, 'm');
    c.put(kBelow, 5, 0, 0);
    platformAddBitmaps(keep(1075, std::move(c), kColours), 1);
  }
  {
    // The white ground is real white and not the key colour, so these markers are not transparent.
    Canvas c(14, 9, 'w');
    c.put(kMarkers, 9, 0, 0);
    platformAddBitmaps(keep(1034, std::move(c), kColours), 1);
  }
  {
    // The dark pixel moves one column left in each row, from column 7 to column 0, so the diagonal
    // runs on without a break when the 8 x 8 tile is repeated.
    Canvas c(8, 8, 'l');
    c.put(kHeaderPattern, 8, 0, 0);
    platformAddBitmaps(keep(9001, std::move(c), kColours), 1);
  }
}

// 135: the page's built-in icons, 16 x 15 cells on the button face: a
// document, a file, a folder, a link, a discussion, a letter, a section, a
// person and, ninth, the picture that could not be loaded. 139: the same
// cells on white for the printer, then at x 144 the printed list bullet.
void addWebBitmaps() {
  const char* const* maps[] = {kDocument, kFile, kFolder, kLink, kSubject, kEnvelope, kBook, kUser};
  auto cells = [&](char background) {
    // Nine cells take 144 columns. The white version is 7 wider, which gives the bullet its place
    // at 144 and a total of 151.
    Canvas c(16 * 9 + (background == 'w' ? 7 : 0), 15, background);
    // Leaving out m lets the chosen background show around each picture; copying it would put the
    // key colour on the printed page. The maps have 14 rows, so the last row of the cell stays
    // background.
    for (int i = 0; i < 8; ++i) c.put(maps[i], 14, 16 * i + (maps[i] == kBook ? 2 : 1), 0, 'm');
    // The broken picture: a framed page with a red cross.
    const int x = 16 * 8;
    // The black rectangle goes first and the white one, a pixel smaller on each side, over it,
    // which leaves a frame one pixel wide.
    c.fill(x + 1, 0, x + 15, 14, '#');
    c.fill(x + 2, 1, x + 14, 13, 'w');
    // Each step paints two pixels for each stroke, so both strokes are two wide. They cover rows 3
    // to 11 and columns x + 4 to x + 13, inside the frame, and cross at d = 4.
    for (int d = 0; d < 9; ++d) {
      c.set(x + 4 + d, 2 + d + 1, 'r');
      c.set(x + 5 + d, 2 + d + 1, 'r');
      c.set(x + 12 - d, 2 + d + 1, 'r');
      c.set(x + 13 - d, 2 + d + 1, 'r');
    }
    return c;
  };
  platformAddBitmaps(keep(135, cells('.'), kColours), 1);
  Canvas print = cells('w');
  print.put(kBullet, heightOf(kBullet), 144, 0, 'w');
  platformAddBitmaps(keep(139, std::move(print), kColours), 1);
}

// Null is a normal answer: the blank in "SAVE AS" has no glyph, and the caller then leaves the
// space empty.
const Letter* letterOf(char ch) {
  for (const Letter& l : kLetters)
    if (l.c == ch) return &l;
  return nullptr;
}

// 28: the toolbar's 16 x 15 images side by side; 203: the same in 35 x 24
// buttons with their labels.
void addToolbars() {
  Canvas small(16 * kToolCount, 15, '.');
  Canvas large(35 * kToolCount, 24, '.');
  for (int i = 0; i < kToolCount; ++i) {
    // The images lie one after another in a single array of rows, so image i starts at row 15 * i.
    const char* const* image = kToolImages + i * 15;
    small.put(image, 15, 16 * i, 0);
    // A 16-pixel image in a 35-pixel button leaves 19 columns, 9 on the left and 10 on the right.
    // It takes rows 1 to 15, clear of the label below.
    large.put(image, 15, 35 * i + 9, 1);
    const char* label = kToolLabels[i];
    // Each letter is 3 pixels and a gap, less the gap after the last one. "CLOSE" gives 5 * 4 - 1
    // = 19 and starts (35 - 19) / 2 = 8 pixels into its button.
    int width = int(strlen(label)) * 4 - 1;
    int x = 35 * i + (35 - width) / 2;
    // The position advances for a character without a glyph as well, which is how the blank keeps
    // its width. Labels take rows 18 to 22 of the 24.
    for (const char* p = label; *p; ++p, x += 4)
      if (const Letter* l = letterOf(*p)) large.put(l->rows, 5, x, 18, '.');
  }
  platformAddBitmaps(keep(28, std::move(small), kColours), 1);
  platformAddBitmaps(keep(203, std::move(large), kColours), 1);
}

// Glyphs of the system icons, drawn three times their size.
const char* const kGlyphQuestion[] = {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."};
// Like the other two glyphs it has 7 rows of 5, the height given to putScaled by number; a glyph
// of another height needs that call changed too.
const char* const kGlyphBang[] = {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."};
const char* const kGlyphInfo[] = {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."};

void addIcons() {
  // These are the numbers Windows gives its standard icons, so loads of the system icons can find
  // them. This kHand is a local number and hides the cursor map of the same name inside the
  // function.
  constexpr UINT kApplication = 32512, kHand = 32513, kQuestion = 32514, kExclamation = 32515,
                 kAsterisk = 32516;
  {
    Canvas c(32, 32, 'm');
    c.disc(16, 16, 15, '#');
    // The smaller disc over the black one leaves a ring about 1.5 pixels wide.
    c.disc(16, 16, 13.5, 'r');
    for (int d = -7; d <= 7; ++d)
      for (int t = -1; t <= 1; ++t) {
        // Each stroke is three pixels wide. The second uses row 15 - d where the first uses 16 +
        // d, because the disc's centre lies on the line between rows 15 and 16; so 9 to 23 mirrors
        // to 22 down to 8.
        c.set(16 + d + t, 16 + d, 'w');
        c.set(16 + d + t, 15 - d, 'w');
      }
    platformAddIcons(keep(kHand, std::move(c), kColours), 1);
  }
  // The question and the information icon share the bubble and differ in the tail and the glyph.
  for (UINT id : {kQuestion, kAsterisk}) {
    Canvas c(32, 32, 'm');
    c.disc(16, 15, 14, '#');
    c.disc(16, 15, 12.5, 'w');
    if (id == kQuestion) {
      c.fill(7, 27, 10, 30, '#');  // the bubble's tail
      c.putScaled(kGlyphQuestion, 7, 9, 5, 3, 'b');
    } else {
      c.putScaled(kGlyphInfo, 7, 9, 5, 3, 'b');
    }
    platformAddIcons(keep(id, std::move(c), kColours), 1);
  }
  {
    Canvas c(32, 32, 'm');
    for (int y = 2; y < 30; ++y) {
      // The triangle widens by one pixel on each side every two rows, from half = 1 at row 2 to
      // half = 14 at row 29, which spans columns 2 to 29.
      int half = (y - 2) / 2 + 1;
      c.fill(16 - half, y, 16 + half, y + 1, '#');
      // The yellow is inset by two columns on each side. At row 5 half is 2 and the span is empty,
      // so the colour begins at row 6, and rows 28 and 29 stay black as the base.
      if (y > 4 && y < 28) c.fill(16 - half + 2, y, 16 + half - 2, y + 1, 'y');
    }
    c.putScaled(kGlyphBang, 7, 9, 8, 3, '#');
    platformAddIcons(keep(kExclamation, std::move(c), kColours), 1);
  }
  {
    Canvas c(32, 32, 'm');
    c.fill(2, 4, 30, 28, '#');
    c.fill(3, 5, 29, 27, 'w');
    c.fill(3, 5, 29, 9, 'n');
    c.fill(25, 6, 28, 8, '.');
    // 5003: the About box's third icon, the application window
    platformAddIcons(keep(5003, Canvas(c), kColours), 1);
    // The copy passed for 5003 leaves c whole for this second id. This call moves the rows out of
    // c, so it has to come last.
    platformAddIcons(keep(kApplication, std::move(c), kColours), 1);
  }
  // 28: the program: two speech bubbles, the second answering the first.
  {
    Canvas c(32, 32, 'm');
    c.fill(1, 3, 22, 18, '#');
    c.fill(2, 4, 21, 17, 'c');
    c.fill(5, 18, 8, 21, '#');
    // Painted after the first bubble, so it covers that one's lower right corner; the other order
    // would put the first bubble in front.
    c.fill(10, 12, 31, 27, '#');
    c.fill(11, 13, 30, 26, 'y');
    c.fill(25, 27, 28, 30, '#');
    // Three text lines in the second bubble; the first has two, at rows 7 and 10, above the
    // overlap that starts at row 12.
    for (int y : {16, 19, 22}) c.fill(14, y, 27, y + 1, 'k');
    for (int y : {7, 10}) c.fill(5, y, 18, y + 1, 'n');
    // 5000: the same picture at the head of the About box's icons
    platformAddIcons(keep(5000, Canvas(c), kColours), 1);
    // The toolbar bitmap is also number 28. The two do not clash, because icons and bitmaps are
    // kept in separate tables.
    platformAddIcons(keep(28, std::move(c), kColours), 1);
  }
  // 5002: the About box's second icon, a page of text
  {
    Canvas c(32, 32, 'm');
    c.fill(6, 2, 26, 30, '#');
    c.fill(7, 3, 25, 29, 'w');
    // Steps of 4 from row 7 give lines at 7, 11, 15, 19 and 23; row 27 is excluded and leaves a
    // lower margin.
    for (int y = 7; y < 27; y += 4) c.fill(10, y, 22, y + 1, 'n');
    platformAddIcons(keep(5002, std::move(c), kColours), 1);
  }
}

// The summary-drag cursors: 6002 opens (arrows apart), 1010 closes (arrows
// together). The hot spot is the middle.
const char* const kDragOpen[] = {
    "mmmmmmm#mmmmmmm", "mmmmmm#w#mmmmmm", "mmmmm#www#mmmmm", "mmmm#wwwww#mmmm", "mmm####w####mmm",
    "mmmmmm#w#mmmmmm", "m#############m", "m#wwwwwwwwwww#m", "m#############m", "mmmmmm#w#mmmmmm",
    "mmm####w####mmm", "mmmm#wwwww#mmmm", "mmmmm#www#mmmmm", "mmmmmm#w#mmmmmm", "mmmmmmm#mmmmmmm",
};
// Has to stay 15 x 15 like kDragOpen, since both are drawn by one call with one height and share
// the hot spot.
const char* const kDragClose[] = {
    "mmmmmm#w#mmmmmm", "mmmmmm#w#mmmmmm", "mmm####w####mmm", "mmmm#wwwww#mmmm", "mmmmm#www#mmmmm",
    "mmmmmm#w#mmmmmm", "m#############m", "m#wwwwwwwwwww#m", "m#############m", "mmmmmm#w#mmmmmm",
    "mmmmm#www#mmmmm", "mmmm#wwwww#mmmm", "mmm####w####mmm", "mmmmmm#w#mmmmmm", "mmmmmm#w#mmmmmm",
};

void addCursors() {
  for (UINT id : {6002u, 1010u}) {
    // The maps fill the upper left 15 x 15 of a 32 x 32 cursor and the rest stays transparent, so
    // the middle of the arrows is (7, 7) and not the middle of the cursor.
    Canvas c(32, 32, 'm');
    c.put(id == 6002 ? kDragOpen : kDragClose, 15, 0, 0);
    platformAddCursors(keep(id, std::move(c), kColours, 7, 7), 1);
  }
}

// Complete maps with palettes of their own, used where they stand. Width and height must match the
// map exactly, or the picture is treated as malformed.
const ResPicture kBitmaps[] = {
    {1089, 64, 15, kFace, kWebBar, 0, 0},
    {138, 7, 7, kPage, kBullet, 0, 0},
};
// The hot spots follow the drawings: (7, 0) is the middle of the fingertip in the first row, and
// (11, 12) is the neck of the hourglass. Shifting a map means changing these too.
const ResPicture kCursors[] = {
    {6001, 32, 32, kCursor, kHand, 7, 0},
    {6, 32, 32, kCursor, kHourglass, 11, 12},
};

}  // namespace

void platformAddProgramPictures() {
  static std::once_flag made;
  // A second run would compose everything again and keep memory for pictures that the tables
  // ignore, as their ids are taken. Threads that arrive during the first run wait until it has
  // finished.
  std::call_once(made, [] {
    addItemBitmaps();
    addWebBitmaps();
    addToolbars();
    addIcons();
    addCursors();
  });
  // Repeated on each call without harm: an id already present keeps its picture, and these tables
  // are constants that need no building.
  platformAddBitmaps(kBitmaps);
  platformAddCursors(kCursors);
  platformAddSplashPictures();
}
