// Connects the application's start-up and main frame to the parts of the
// program that serve them.
#pragma once

// Called once by main before the application starts.
void wireApplication();
