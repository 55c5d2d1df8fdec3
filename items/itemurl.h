// Item URLs: how an item is named outside the program (Copy URL, the
// clipboard, the web pane's own scheme):
//   tesmarin://<id1>/[<word>/]<id2>/[<escaped name>]
// with the two ids from the server in lower-case hexadecimal. A section's
// word is "sect" and its name the section's; a document's "doc" and its
// file name; other items carry neither unless the caller gives a word.
#pragma once

#include "platform/mfc/cstring.h"

class CItem;
class CItemSession;

// Escapes text for one part of an item URL (the web engine's item pages
// name items the same way, so their URLs match): letters, digits and "-._~" stay, every
// other byte becomes '%' and two lower-case hexadecimal digits. A name that
// is only "." or ".." has its dots escaped too, so that no URL cleaning
// takes it for a step up.
CString escapeItemUrlText(LPCSTR text);
// Undoes escapeItemUrlText and reads the older form as well, which left every
// character from '!' to 'z' as it was: "%" and two hexadecimal digits (either
// case) give their byte, anything else is taken as it stands.
CString unescapeItemUrlText(LPCSTR text);

// The item's URL, or "error" when the server could not give its ids. word
// (may be null) replaces the kind's own word.
CString makeItemUrl(CItem* item, CItemSession* session, LPCSTR word);

struct ItemUrlParts {
  DWORD first = 0;
  DWORD second = 0;
  CString word;  // empty when the URL has none
  CString name;  // unescaped; empty when the URL has none
};
// Reads an item URL (either form; the scheme in any case). FALSE for text
// that is not one; parts is then unchanged.
BOOL parseItemUrl(LPCSTR url, ItemUrlParts& parts);
