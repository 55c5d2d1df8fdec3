/*
 * Checks that registering a type with a level list is refused, and that every clean-up call still
 * works when nothing was registered.
 */
#include "shell/logregistry.h"

#include <gtest/gtest.h>

#include "shell/appcontext.h"

namespace {

TEST(LogRegistryTest, ALevelListIsRefusedAndTheCleanUpFindsNothing) {
  CAppContext context("Tesmarin", "Zentrova");
  const CLevelEntry levels[] = {{"Errors", 1}};
  DWORD id = 0xABCD;
  EXPECT_EQ(CLogRegistry::kRefused, context.registerType("Client", levels, 1, &id));
  // A refusal leaves the caller's id untouched.
  EXPECT_EQ(0xABCDu, id);
  EXPECT_FALSE(CLogRegistry::hasTable());
  EXPECT_EQ(0, context.unregister(7));
  context.unregisterAll();
  context.unregisterOwn();
  EXPECT_TRUE(context.close());
  EXPECT_FALSE(CLogRegistry::hasTable());
}

}  // namespace
