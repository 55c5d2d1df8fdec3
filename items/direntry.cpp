/*
 * Accepts only a section as a postbox's parent and refuses null.
 */
#include "items/direntry.h"

BOOL CDirEntry::isValidUnder(const CItem* parent) const { return parent && parent->getKind() == kKindSection; }
