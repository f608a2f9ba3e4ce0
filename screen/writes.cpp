// screen/writes.cpp: the video state chosen at start-up and the direct writes into the text
// screen image: text with an attribute, characters only, attributes only, and the rectangle
// fills built on them. Nothing is clipped (except Clear_Rect's right column): a text runs on
// into the next row. Every position is a 16-bit offset from Screen_Base, so whatever a caller
// passes, each access stays inside the 64 KiB of the video segment.
#include "screen/screen.h"

#include <cstring>

#include "platform/platform.h"

constexpr uint8_t StartDefaultFg = 15;
constexpr uint8_t StartDefaultBg = 0;
constexpr int32_t StartExplodeDelay = 200;
// The longest text Put_Text, Put_Plain and Repeat_Char give: one row of the screen.
constexpr uint8_t MaxPutLength = PcScreenColumns;

uint16_t Video_Segment = ColorSegment;
Screen_Address Screen_Base = {ColorSegment, 0};
uint8_t Snow_Check = 0;
uint8_t Default_Fg = StartDefaultFg;
uint8_t Default_Bg = StartDefaultBg;
int32_t Explode_Delay = StartExplodeDelay;
constexpr char Space = ' ';

// The CGA status register's bits.
constexpr uint8_t StatusDisplayDisabled = 0x01; // a horizontal retrace or blanking is under way
constexpr uint8_t StatusVerticalRetrace = 0x08;

// The three answers of the EGA/VGA probes.
constexpr uint8_t VgaDisplayCombination = 0x1C;
constexpr uint8_t VgaVideoSubsystem = 0x12;
constexpr uint16_t EgaProbeUnchanged = 0xFFFF;

bool Detect_Ega_Vga() {
    if (Bios_Probe_1C00() == VgaDisplayCombination) return true;
    if (Bios_Probe_1200_32() == VgaVideoSubsystem) return true;
    return Bios_Probe_12_10(EgaProbeUnchanged) != EgaProbeUnchanged;
}

void Detect_Video() {
    if (Bios_Video_Mode() == MonoTextMode) {
        Video_Segment = MonoSegment;
        Snow_Check = 0;
    } else {
        Video_Segment = ColorSegment;
        Snow_Check = Detect_Ega_Vga() ? 0 : 1;
    }
    Screen_Base = {Video_Segment, 0};
    // The settings any caller may change get their start values again, so that a rerun of the
    // start-up begins clean.
    Explode_Delay = StartExplodeDelay;
    Default_Fg = StartDefaultFg;
    Default_Bg = StartDefaultBg;
}

bool Is_Color_Display() {
    return Video_Segment == ColorSegment;
}

uint8_t Color_Attr(uint8_t foreground, uint8_t background) {
    return static_cast<uint8_t>((background << 4) | foreground);
}

uint16_t Cell_Offset(uint8_t column, uint8_t row) {
    return static_cast<uint16_t>((row - 1) * ScreenRowBytes + (column - 1) * 2);
}

// Pre: interrupts are disabled. Returns once a retrace has begun: at once during a vertical
// retrace, otherwise at the start of the next horizontal retrace.
static void Wait_For_Retrace() {
    for (;;) {
        uint8_t status = Port_Read_Cga_Status();
        if (status & StatusVerticalRetrace) return;
        if (!(status & StatusDisplayDisabled)) break;
        // A horizontal retrace is already under way: too late to start in it, look again.
    }
    while (!(Port_Read_Cga_Status() & StatusDisplayDisabled)) {
    }
}

static uint8_t *Video_Byte(uint16_t offset) {
    return Bios_Video_Memory(Screen_Base.Segment) +
           static_cast<uint16_t>(Screen_Base.Offset + offset);
}

void Video_Store_Word(uint16_t offset, uint8_t character, uint8_t attribute) {
    uint8_t *character_byte = Video_Byte(offset);
    uint8_t *attribute_byte = Video_Byte(static_cast<uint16_t>(offset + 1));
    if (Snow_Check) {
        Cpu_Disable_Interrupts();
        Wait_For_Retrace();
        *character_byte = character;
        *attribute_byte = attribute;
        Cpu_Enable_Interrupts();
    } else {
        *character_byte = character;
        *attribute_byte = attribute;
    }
}

void Video_Store_Byte(uint16_t offset, uint8_t value) {
    uint8_t *byte = Video_Byte(offset);
    if (Snow_Check) {
        Cpu_Disable_Interrupts();
        Wait_For_Retrace();
        *byte = value;
        Cpu_Enable_Interrupts();
    } else {
        *byte = value;
    }
}

void Video_Load_Word(uint16_t offset, uint8_t &character, uint8_t &attribute) {
    const uint8_t *character_byte = Video_Byte(offset);
    const uint8_t *attribute_byte = Video_Byte(static_cast<uint16_t>(offset + 1));
    uint8_t loaded_character;
    uint8_t loaded_attribute;
    if (Snow_Check) {
        Cpu_Disable_Interrupts();
        Wait_For_Retrace();
        loaded_character = *character_byte;
        loaded_attribute = *attribute_byte;
        Cpu_Enable_Interrupts();
    } else {
        loaded_character = *character_byte;
        loaded_attribute = *attribute_byte;
    }
    character = loaded_character;
    attribute = loaded_attribute;
}

void Put_Attr_Text(uint8_t column, uint8_t row, uint8_t attribute, const String255 &text) {
    uint16_t offset = Cell_Offset(column, row);
    if (!Snow_Check) {
        // No retrace to wait for: the words go straight into video memory, which is what
        // Video_Store_Word does then, without looking the memory up again for every byte.
        uint8_t *memory = Bios_Video_Memory(Screen_Base.Segment);
        uint16_t at = static_cast<uint16_t>(Screen_Base.Offset + offset);
        for (uint8_t i = 0; i < text.Length; ++i) {
            memory[at] = static_cast<uint8_t>(text.Text[i]);
            memory[static_cast<uint16_t>(at + 1)] = attribute;
            at = static_cast<uint16_t>(at + 2);
        }
        return;
    }
    for (uint8_t i = 0; i < text.Length; ++i) {
        uint8_t character = static_cast<uint8_t>(text.Text[i]); // fetched before the wait
        Video_Store_Word(offset, character, attribute);
        offset = static_cast<uint16_t>(offset + 2);
    }
}

// The first 80 characters of the text: all that Put_Text, Put_Plain and Prompt_Line show.
static String255 First_80(const String255 &text) {
    String255 result;
    result.Assign(text.Text, text.Length < MaxPutLength ? text.Length : MaxPutLength);
    return result;
}

void Put_Text(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
              const String255 &text) {
    Put_Attr_Text(column, row, Color_Attr(foreground, background), First_80(text));
}

void Put_Plain(uint8_t column, uint8_t row, const String255 &text) {
    Put_Attr_Text(column, row, Color_Attr(Default_Fg, Default_Bg), First_80(text));
}

void Put_Chars(uint8_t column, uint8_t row, const String255 &text) {
    uint16_t offset = Cell_Offset(column, row);
    for (uint8_t i = 0; i < text.Length; ++i) {
        Video_Store_Byte(offset, static_cast<uint8_t>(text.Text[i]));
        offset = static_cast<uint16_t>(offset + 2);
    }
}

void Put_Attrs(uint8_t column, uint8_t row, uint8_t attribute, uint16_t count) {
    uint16_t offset = static_cast<uint16_t>(Cell_Offset(column, row) + 1);
    for (uint16_t i = 0; i < count; ++i) {
        Video_Store_Byte(offset, attribute);
        offset = static_cast<uint16_t>(offset + 2);
    }
}

String255 Repeat_Char(uint8_t count, char character) {
    String255 result;
    // A count above 80 gives a single character, not 80.
    uint8_t copies = count > MaxPutLength ? 1 : count;
    for (uint8_t i = 0; i < copies; ++i) result.Append(character);
    return result;
}

void Color_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
                uint8_t background) {
    uint8_t width = static_cast<uint8_t>(right - left + 1);
    uint8_t attribute = Color_Attr(foreground, background);
    for (int row = top; row <= bottom; ++row) {
        Put_Attrs(left, static_cast<uint8_t>(row), attribute, width);
    }
}

void Clear_Rect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                uint8_t background) {
    if (right > PcScreenColumns) right = PcScreenColumns;
    uint8_t attribute = Color_Attr(foreground, background);
    String255 line = Repeat_Char(static_cast<uint8_t>(right - left + 1), Space);
    if (!Snow_Check && line.Length > 0) {
        // Every row gets the same words: one row of them is made once and copied, where it
        // does not run past the end of video memory (the offsets wrap there).
        uint8_t words[2 * UINT8_MAX];
        for (uint8_t i = 0; i < line.Length; ++i) {
            words[2 * i] = static_cast<uint8_t>(Space);
            words[2 * i + 1] = attribute;
        }
        uint8_t *memory = Bios_Video_Memory(Screen_Base.Segment);
        for (int32_t row = top; row <= bottom; ++row) {
            uint16_t offset = Cell_Offset(static_cast<uint8_t>(left), static_cast<uint8_t>(row));
            uint32_t at = static_cast<uint16_t>(Screen_Base.Offset + offset);
            if (at + 2u * line.Length <= VideoMemorySize) {
                std::memcpy(memory + at, words, 2u * line.Length);
            } else {
                Put_Attr_Text(static_cast<uint8_t>(left), static_cast<uint8_t>(row), attribute,
                              line);
            }
        }
        return;
    }
    for (int32_t row = top; row <= bottom; ++row) {
        Put_Attr_Text(static_cast<uint8_t>(left), static_cast<uint8_t>(row), attribute, line);
    }
}

void Fill_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
               uint8_t background, char character) {
    Color_Rect(left, top, right, bottom, foreground, background);
    String255 line = Repeat_Char(static_cast<uint8_t>(right - left + 1), character);
    for (int row = top; row <= bottom; ++row) Put_Chars(left, static_cast<uint8_t>(row), line);
}
