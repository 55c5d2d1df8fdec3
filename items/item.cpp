#include "items/item.h"

#include "protocol/itemcache.h"

BOOL CItem::release(CItem* item) { return item ? CItemCache::release(item) : FALSE; }
