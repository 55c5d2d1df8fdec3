// Makes the HTML parser the sink of fetched pages (and of plain text, shown
// preformatted). Run once at start-up.
#pragma once

void installWebContentSinks();
