// keyboard/keyboard.h: the key reader, which turns BIOS keystrokes and mouse gestures into
// one-byte key codes.
#pragma once
#include <cstdint>

// Key codes (Read_Key never returns 0).
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyTab = 9;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeyMouseUp = 128;
constexpr uint8_t KeyMouseDown = 129;
constexpr uint8_t KeyMouseLeft = 130;
constexpr uint8_t KeyMouseRight = 131;
constexpr uint8_t KeyMouseRightButton = 132;
constexpr uint8_t KeyMouseLeftButton = 133;
constexpr uint8_t KeyShiftTab = 143;
constexpr uint8_t KeyAltE = 146;
constexpr uint8_t KeyAltD = 160;
constexpr uint8_t KeyF1 = 187;
constexpr uint8_t KeyF10 = 196;
constexpr uint8_t KeyHome = 199;
constexpr uint8_t KeyUp = 200;
constexpr uint8_t KeyPgUp = 201;
constexpr uint8_t KeyLeft = 203;
constexpr uint8_t KeyRight = 205;
constexpr uint8_t KeyEnd = 207;
constexpr uint8_t KeyDown = 208;
constexpr uint8_t KeyPgDn = 209;
constexpr uint8_t KeyIns = 210;
constexpr uint8_t KeyDel = 211;
constexpr uint8_t KeyCtrlLeft = 243;
constexpr uint8_t KeyCtrlRight = 244;

// --- key_reader.cpp ---
using Idle_Procedure = void (*)();
using Key_Filter_Procedure = void (*)(uint8_t &code);

extern bool Mouse_Present;
extern int16_t Mouse_X_Threshold;
extern Idle_Procedure Idle_Hook;
extern Key_Filter_Procedure Key_Filter_Hook;
// Whether the code that Read_Key returned last came from a keystroke with a character (a typed
// character, Enter, Esc, ...) rather than from an extended key or the mouse. Codes 128-255
// are both characters of code page 437 (typed with Alt on the numeric keypad, or as UTF-8 in a
// terminal) and extended keys or mouse gestures; this tells them apart.
extern bool Last_Key_Is_Character;

void Init_Key_Reader();
uint8_t Read_Key();
// The key code of an extended key's scan code, or 0 when the keystroke is dropped.
uint8_t Map_Scan_Code(uint8_t scan);
