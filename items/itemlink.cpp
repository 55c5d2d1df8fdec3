/*
 * Builds a link row at level 0, whatever its target's level.
 */
#include "items/itemlink.h"

CItemLink::CItemLink(CItem* target) : target_(target) {
  level_ = 0;
  if (target && target->getPostedTime().GetTime() <= kUnsetTime) posted_ = CTime::GetCurrentTime();
}
