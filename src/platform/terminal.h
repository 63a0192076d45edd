// The console: formatted output, the command-word reader and the keyboard.
// Standard output is unbuffered. On a terminal the word reader reads a line
// at a time; key reads take single keys without Enter, a lone Esc as 27 and
// a cursor or function key as two codes, 0 and then its scan code.
#pragma once
#include <cstddef>
#include <string>

namespace nelvo {

// Sets standard output unbuffered and notes whether input is a terminal.
void console_open();

void con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Progress that shows at once (a spinner step, a block's dot); nothing
// when quiet.
void con_progress(const char* text);
void set_quiet(bool quiet);

// One line on standard error: "nelvo: " and the text.
void con_error(const std::string& text);

// While a sink is set, what the console shows goes to it instead of
// standard output (the trace, when both go to one pipe or file).
using console_sink = void (*)(const char* text, size_t length);
void divert_console(console_sink sink);
// Whether standard output is the very file standard error is, and no
// terminal: a pipe or file that both were sent to ("2>&1").
bool output_joins_standard_error();

enum class word_result { word, too_long, end };

// The next white-space delimited word of standard input, NUL-terminated in
// word (size bytes). A longer word is consumed whole and reported as too_long.
word_result read_word(char* word, size_t size);

// Whether keys can be read: not on a terminal whose foreground job is
// another (a job started with &), where no key is read and none waits.
bool keys_readable();

// Waits that long, or on a terminal until a key is typed.
void rest_until_key(double seconds);

// Whether a key is waiting, without waiting.
bool key_waiting();

// One key, without Enter and without echo; -1 when standard input has ended.
int read_key();

// Shows a key on the screen, as its echo would.
void echo_key(int code);

// Puts a terminal in the mode of the input that comes next, before the
// prompt that asks for it is shown, so that what is typed at once is taken
// as it will be read: words a line at a time with echo, or single keys.
void expect_words();
void expect_keys();

// Forgets what was read ahead from standard input (a fresh start).
void reset_console_input();

constexpr int key_enter = 13;
constexpr int key_esc = 27;

}  // namespace nelvo
