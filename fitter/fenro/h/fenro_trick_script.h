#pragma once
// Trick scripts: the text form of a list of solution generators ("roll ; mdup -mi 30 ; resyn -bob -ma 4"),
// tricks separated by ';', each a keyword followed by its options. A trick matches the first keyword of
// the table it begins with, so a longer word that begins with a keyword is that keyword's trick.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FENRO_TRICK_KIND : int
{
    RDUP,
    ROLL,
    MOVE,
    DUP,
    MDUP,
    BDUP,
    RESYN,
    BYPASS_REMOVE,
    INCR_ROUTE,
    PR_MDUP,
    SKEW_OPT,
    DSP_UNPACK,
};

struct FENRO_TRICK_KEYWORD
{
    FENRO_TRICK_KIND kind;
    const char* keyword;
    const char* generator; // the generator class the trick creates
    // Option words the trick takes besides "-mi", "-ma" and "-bob"; empty for most.
    const char* number_option; // followed by a whole number ("-ml"), or null
    const char* flag_option;   // alone ("-kelo"), or null
};

// The keywords in matching order.
const std::vector<FENRO_TRICK_KEYWORD>& fenro_trick_keywords();
// The first keyword `trick` begins with; null when none.
const FENRO_TRICK_KEYWORD* fenro_match_trick_keyword(std::string_view trick);

// One trick of a script with the values of its options.
struct FENRO_TRICK
{
    const FENRO_TRICK_KEYWORD* keyword;
    std::string text;                 // as written, leading blanks removed
    bool apply_per_driver = true;     // false with "-bob"
    std::int32_t min_margin_gain = 0; // "-mi"
    std::int32_t ma_value = 0;        // "-ma": iteration limit of a per-domain pass, 0 none
    std::int32_t ml_value = -1;       // resyn "-ml"
    bool kelo = false;                // incr_route "-kelo"
    int message_level = 3;            // bypass_remove: 2 with fenro_bypass_removal_debug_msg
    bool skew_opt = false;            // skew_opt: fenro_skew_opt_trick, on the kelo families only
};

// Option readers of one trick, split into words at blanks. has_trick_flag: some word equals `option`.
// get_trick_int_option: atoi of the word after the first word equal to `option` that is not the last word;
// `default_value` when there is none. A glued value ("-mi30") is not recognised, "30x" reads as 30 and a
// repeated option keeps its first value.
bool has_trick_flag(std::string_view trick, std::string_view option);
int get_trick_int_option(std::string_view trick, std::string_view option, int default_value);

// A script that begins with a double quote loses its first and its last character.
void fenro_unquote_trick_script(std::string& script);

// The tricks of an unquoted script, in script order, for a design of device family `family`. Empty fields
// between separators are dropped. A trick that begins with no keyword (a blank one included), an option word
// the trick does not take, a repeated option, or a number option not followed by a whole number (a
// non-negative one for "-mi" and "-ma"; a value outside the int32 range is named as out of range) is bad input: HOST_INPUT_ERROR naming `source`, the trick and the
// fault, before any trick is used.
std::vector<FENRO_TRICK> fenro_parse_tricks(std::string_view script, int family, std::string_view source);
