// startup/startup.h: the start-up environment: file-sharing retries and the existence test.
#pragma once
#include <cstdint>

#include "text/text.h"

// --- environment.cpp ---
extern bool Share_Installed;

// DOS version, SHARE probe, then Set_Sharing_Retries(10, 8).
void Startup_Environment_Start();
bool Is_Share_Installed();
void Set_Sharing_Retries(uint16_t pause, uint16_t retries);
bool File_Exists(const String255 &name);
