// What the windows' captions ask of client sessions (their user and server
// names), installed into the shell's child windows.
#pragma once

void installSessionCaptionHooks();
