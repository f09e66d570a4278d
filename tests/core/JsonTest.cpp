/*
 * Checks the JSON reader, its number and bool conversions, the writer and the file functions built
 * on them. Most tests walk a table of inputs with their expected results, and small helpers wrap a
 * literal as {"v": ...} so that a single value passes through the whole parser. The file tests
 * work in a temporary folder and look at what is left on disk as well as at the return value. The
 * full-disk test changes the file-size limit and a signal handler for the whole process, so it
 * puts both back before its next assertion.
 */
#include "model/Json.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

using namespace orv;
using orv::test::TempDir;

namespace
{
// The plain juce::String constructor expects ASCII, so literals with bytes above 0x7f have to come
// through here.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Uses EXPECT because ASSERT cannot leave a function that returns a value; after a failed parse
// the caller goes on with whatever parseJson returned.
juce::var parsed (const juce::String& text)
{
    bool ok = false;
    auto v = parseJson (text, ok);
    EXPECT_TRUE (ok) << text;
    return v;
}

// The value of {"v": <text>}.
juce::var number (const char* text)
{
    // The leading juce::String makes every + a string concatenation. The property is copied into
    // the returned var before the temporary root object dies.
    return parsed (juce::String ("{\"v\": ") + text + "}")["v"];
}

juce::var objectOf (const juce::String& key, const juce::var& value)
{
    // DynamicObject is reference-counted: the var built at the end takes ownership, so there is no
    // delete.
    auto* obj = new juce::DynamicObject();
    obj->setProperty (key, value);
    return juce::var (obj);
}

// Lists files and folders, not recursively. Comparing the whole list with the expected names also
// catches a temporary file left behind under any name.
juce::StringArray filesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    // The order of a directory listing is not guaranteed, so the names are sorted before they are
    // compared.
    names.sort (false);
    return names;
}
} // namespace

// Blank text and a parse error both give a void value; only the ok flag tells them apart.
TEST (JsonReader, AcceptsObjectsArraysAndBlankTextOnly)
{
    struct Case
    {
        const char* text;
        bool ok;
        // Left empty on failing rows, where the value must be void and the kind is not looked at.
        const char* kind; // "object", "array", "void"
    };
    // The reader is lenient about a trailing comma, single quotes and text after the root value,
    // but strict about the root itself: a bare string, number or null is refused. The failing rows
    // also cover input cut short, missing separators, malformed literals and a bad hex digit in an
    // escape.
    const Case cases[] = {
        { "", true, "void" },
        { " \n\t ", true, "void" },
        { "{}", true, "object" },
        { " [1, 2] ", true, "array" },
        { "{\"a\": 1} trailing text is ignored", true, "object" },
        { "{\"a\": 1,}", true, "object" },
        { "{'a': 'b'}", true, "object" },
        { "\"text\"", false, "" },
        { "12", false, "" },
        { "null", false, "" },
        { "{\"a\": 1", false, "" },
        { "{\"a\" 1}", false, "" },
        { "{\"a\": tru}", false, "" },
        { "{\"a\": \"open}", false, "" },
        { "[1 2]", false, "" },
        { "{\"a\": -}", false, "" },
        { "{\"a\": 12abc}", false, "" },
        { "{\"a\": \"\\u12G4\"}", false, "" },
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected flag, so a parseJson that never set it would fail
        // every row.
        bool ok = ! c.ok;
        const auto v = parseJson (c.text, ok);
        EXPECT_EQ (ok, c.ok) << c.text;
        if (! c.ok)
            EXPECT_TRUE (v.isVoid()) << c.text;
        else if (juce::String (c.kind) == "object")
            EXPECT_NE (v.getDynamicObject(), nullptr) << c.text;
        else if (juce::String (c.kind) == "array")
            EXPECT_TRUE (v.isArray()) << c.text;
        else
            EXPECT_TRUE (v.isVoid()) << c.text;
    }
}

TEST (JsonReader, DeepNestingIsAnErrorNotACrash)
{
    // One depth lies under the limit of 256 and must parse; the other is far past it and must be
    // refused before the recursion uses up the stack.
    for (int depth : { 200, 100000 })
    {
        // Brackets are balanced, so depth is the only reason for this text to fail.
        const auto text = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
        bool ok = false;
        parseJson (text, ok);
        EXPECT_EQ (ok, depth <= 256) << depth;
    }
    // None of the 50001 objects is closed, so this text is invalid at any depth. What matters is
    // that the call returns with ok set to false.
    bool ok = true;
    parseJson ("{\"a\": " + juce::String::repeatedString ("{\"a\": ", 50000), ok);
    EXPECT_FALSE (ok);
}

// Integers take the narrowest type that holds them: int, then int64, then double. The checks sit
// on the edges between these types.
TEST (JsonReader, NumbersKeepTheirExactValueOrSaturate)
{
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();

    EXPECT_TRUE (number ("1").isInt());
    EXPECT_EQ ((int) number ("-2147483648"), std::numeric_limits<int>::min());
    // One more than the largest int, so the first positive value that needs 64 bits.
    EXPECT_TRUE (number ("2147483648").isInt64());
    // A detour through double would round this to 2^63, so equality shows that the digits are read
    // as an integer.
    EXPECT_EQ ((juce::int64) number ("9223372036854775807"), int64Max);
    // The magnitude 2^63 does not fit a positive int64, so reading the digits first and negating
    // afterwards would overflow.
    EXPECT_EQ ((juce::int64) number ("-9223372036854775808"), int64Min);
    EXPECT_EQ ((juce::int64) number ("-0"), 0);

    // Beyond 64 bits, and anything with a fraction or an exponent, is a double.
    EXPECT_TRUE (number ("9223372036854775808").isDouble());
    EXPECT_DOUBLE_EQ ((double) number ("123456789012345678901234567890"), 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ ((double) number ("1.5"), 1.5);
    EXPECT_DOUBLE_EQ ((double) number ("-2.5e3"), -2500.0);
    // HUGE_VAL is infinity here: a literal too large for a double saturates and is not a parse
    // error.
    EXPECT_EQ ((double) number ("1e999"), HUGE_VAL);
    EXPECT_EQ ((double) number ("-1e999"), -HUGE_VAL);
    // Here the exponent itself is too large for 64 bits and must not wrap into a small or negative
    // one.
    EXPECT_EQ ((double) number ("1e99999999999999999999"), HUGE_VAL);
    EXPECT_EQ ((double) number ("1e-999"), 0.0);
    // The adjacent literals join into one number whose only non-zero digit comes last, too small
    // for a double, so it underflows to zero without any exponent.
    EXPECT_EQ ((double) number ("0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                "00000000000000000000000000000000000000000000000000000000000000000000000000000000000001"),
               0.0);

    // Conversions to the model's integers saturate instead of wrapping.
    struct Case
    {
        juce::var value;
        juce::int64 expected;
    };
    // Fractions are cut towards zero, so -1.9 gives -1. A string is read like a number with
    // leading blanks skipped and the rest ignored after the last digit, so "  -12abc" gives -12.
    // NaN, void, arrays, objects and text without digits give 0. Clamping has to come before the
    // cast, because converting an out-of-range double to an integer is undefined in C++.
    const Case cases[] = {
        { number ("1e300"), int64Max },
        { number ("-1e999"), int64Min },
        { number ("1e999"), int64Max },
        { number ("123456789012345678901234567890"), int64Max },
        { number ("1.9"), 1 },
        { number ("-1.9"), -1 },
        { juce::var (std::nan ("")), 0 },
        { juce::var ("  -12abc"), -12 },
        { juce::var ("99999999999999999999999"), int64Max },
        { juce::var ("-99999999999999999999999"), int64Min },
        { juce::var ("abc"), 0 },
        { juce::var (true), 1 },
        { juce::var(), 0 },
        { parsed ("[1]"), 0 },
        { parsed ("{\"a\": 1}"), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (jsonInt64 (c.value), c.expected) << c.value.toString();

    EXPECT_EQ (jsonInt (number ("1e300")), std::numeric_limits<int>::max());
    // Plain narrowing of this value to int would give -1; clamping gives the largest int.
    EXPECT_EQ (jsonInt (number ("9223372036854775807")), std::numeric_limits<int>::max());
    EXPECT_EQ (jsonInt (juce::var ("-2147483649")), std::numeric_limits<int>::min());
    // The optional arguments are inclusive bounds: with -1 to 127, 200 becomes 127 and -7 becomes
    // -1.
    EXPECT_EQ (jsonInt (number ("200"), -1, 127), 127);
    EXPECT_EQ (jsonInt (number ("-7"), -1, 127), -1);

    EXPECT_DOUBLE_EQ (jsonDouble (juce::var ("44100.5")), 44100.5);
    // A number inside a string saturates just as a number literal does.
    EXPECT_EQ (jsonDouble (juce::var ("1e99999999999")), HUGE_VAL);
    EXPECT_EQ (jsonDouble (juce::var ("Hz")), 0.0);
    EXPECT_EQ (jsonDouble (juce::var (96000)), 96000.0);

    // Strings count as true for "true" and "yes", whatever the case and surrounding blanks, and
    // for a non-zero number; "false" and void are false.
    EXPECT_TRUE (jsonBool (juce::var ("true")));
    EXPECT_TRUE (jsonBool (juce::var (" Yes ")));
    EXPECT_TRUE (jsonBool (juce::var ("2")));
    EXPECT_FALSE (jsonBool (juce::var ("false")));
    EXPECT_TRUE (jsonBool (juce::var ("-2147483648")));
    EXPECT_FALSE (jsonBool (juce::var (0.0)));
    EXPECT_FALSE (jsonBool (juce::var()));
}

// The left column is JSON source, where the doubled backslashes reach the parser as escapes; the
// right column is the decoded text in UTF-8.
TEST (JsonReader, StringsDecodeEscapesAndSurrogatePairs)
{
    // In the guitar row the two halves combine as 0x10000 + 0x3c * 0x400 + 0x1b8 = 0x1f3b8, one
    // code point of four UTF-8 bytes. A half without its partner becomes U+FFFD, whether it is a
    // high or a low one. An escaped zero is dropped, since juce::String is zero-terminated and
    // would end there.
    const std::pair<const char*, const char*> cases[] = {
        { "\"plain \xc3\xa9t\xc3\xa9\"", "plain \xc3\xa9t\xc3\xa9" },
        { "\"\\u00e9\\u2014\"", "\xc3\xa9\xe2\x80\x94" },
        { "\"\\ud83c\\udfb8 Gtr\"", "\xf0\x9f\x8e\xb8 Gtr" },
        { "\"\\ud83c alone\"", "\xef\xbf\xbd alone" },
        { "\"\\udfb8\"", "\xef\xbf\xbd" },
        { "\"a\\u0000b\"", "ab" },
        { "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\a\"", "\"\\/\b\f\n\r\t\a" },
        { "'single \"quoted\"'", "single \"quoted\"" },
    };
    for (const auto& [json, expected] : cases)
    {
        const auto v = parsed (juce::String ("{\"v\": ") + utf8 (json) + "}")["v"];
        EXPECT_EQ (v.toString(), utf8 (expected)) << json;
    }

    // An empty key cannot be stored; the rest of the object still is.
    const auto v = parsed ("{\"\": 1, \"b\": 2}");
    EXPECT_EQ ((int) v["b"], 2);
    // A size of one shows that the value of the empty key was left out, not stored under another
    // name.
    EXPECT_EQ (v.getDynamicObject()->getProperties().size(), 1);
}

TEST (JsonWriter, LayoutIsMultiLineWithNewlinesOnly)
{
    auto* obj = new juce::DynamicObject();
    // From here on root owns the object; obj stays usable for filling it because root outlives
    // these calls.
    juce::var root (obj);
    obj->setProperty ("format", 1);
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows: \xa9e would be read as one escape.
    obj->setProperty ("nom", utf8 ("Tourn\xc3\xa9" "e \xf0\x9f\x8e\xb8"));
    obj->setProperty ("vide", juce::Array<juce::var>());
    // The smallest int64 is written as a subtraction because 9223372036854775808 alone does not
    // fit a signed 64-bit literal.
    obj->setProperty ("liste", juce::Array<juce::var> { 1, juce::var ((juce::int64) -9223372036854775807LL - 1) });
    obj->setProperty ("frequence", 48000.0);
    obj->setProperty ("demi", 0.5);
    obj->setProperty ("rien", juce::var());
    // JSON has no notation for infinity, so the writer is expected to put null.
    obj->setProperty ("infini", std::numeric_limits<double>::infinity());
    obj->setProperty ("arme", false);
    obj->setProperty ("objet", objectOf ("a", "\"\\\x01\x1f\x7f"));

    // Properties come out in the order they were set, indented by two spaces per level, and an
    // empty array stays on one line. 48000.0 keeps its ".0", so it is read back as a double and
    // not as an int. Control characters below 0x20 are escaped, while 0x7f goes out as it is.
    // There is no newline after the last brace.
    EXPECT_EQ (toJsonText (root), utf8 ("{\n"
                                        "  \"format\": 1,\n"
                                        "  \"nom\": \"Tourn\xc3\xa9" "e \xf0\x9f\x8e\xb8\",\n"
                                        "  \"vide\": [],\n"
                                        "  \"liste\": [\n"
                                        "    1,\n"
                                        "    -9223372036854775808\n"
                                        "  ],\n"
                                        "  \"frequence\": 48000.0,\n"
                                        "  \"demi\": 0.5,\n"
                                        "  \"rien\": null,\n"
                                        "  \"infini\": null,\n"
                                        "  \"arme\": false,\n"
                                        "  \"objet\": {\n"
                                        "    \"a\": \"\\\"\\\\\\u0001\\u001f\x7f\"\n"
                                        "  }\n"
                                        "}"));

    // A lone surrogate in a text (from outside) still gives valid UTF-8.
    const juce::juce_wchar lone[] = { 'a', 0xd800, 'b', 0 };
    const auto text = toJsonText (objectOf ("v", juce::String (juce::CharPointer_UTF32 (lone))));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    EXPECT_TRUE (text.contains (utf8 ("a\xef\xbf\xbd" "b")));
}

// A file is usable only if its root is an object, which is stricter than parseJson: an array or
// blank text parses, yet counts as unreadable here.
TEST (JsonFiles, ReadJsonCopiesUnusableFilesAndNamesThem)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        bool usable;
    };
    const Case cases[] = {
        { "ok.json", "{\"a\": 1}", true },
        { "array.json", "[1, 2]", false },
        { "empty.json", "", false },
        { "blank.json", "  \n ", false },
        { "cut.json", "{\"a\": [1, 2", false },
        { "text.json", "bonjour", false },
        { "missing.json", nullptr, false },
    };
    for (const auto& c : cases)
    {
        const auto file = dir / c.name;
        if (c.content != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.content));
        }

        juce::String error;
        const auto v = readJson (file, error);
        EXPECT_EQ (v.getDynamicObject() != nullptr, c.usable) << c.name;
        // The error string is the full path of the file on failure and empty on success.
        EXPECT_EQ (error, c.usable ? juce::String() : file.getFullPathName()) << c.name;

        const auto stem = file.getFileNameWithoutExtension();
        // The stem is part of the pattern because all rows share one folder and copies from
        // earlier rows are still there.
        const auto copies = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, stem + " (illisible *).json");
        if (c.usable || c.content == nullptr)
            EXPECT_EQ (copies.size(), 0) << c.name;
        else
        {
            // ASSERT and not EXPECT, since the lines below index the first copy.
            ASSERT_EQ (copies.size(), 1) << c.name;
            // The name carries the time of the copy; the content is the same bytes.
            const auto ms = copies[0].getFileName().fromFirstOccurrenceOf ("(illisible ", false, false).upToFirstOccurrenceOf (")", false, false);
            EXPECT_TRUE (ms.containsOnly ("0123456789")) << ms;
            // Milliseconds since the epoch, compared with a minute of slack for a slow machine.
            EXPECT_NEAR ((double) ms.getLargeIntValue(), (double) juce::Time::currentTimeMillis(), 60000.0);
            EXPECT_TRUE (copies[0].hasIdenticalContentTo (file)) << c.name;
            EXPECT_TRUE (file.existsAsFile()); // left in place
        }
    }

    // A folder where the file should be reads as missing; nothing is copied.
    (dir / "folder.json").createDirectory();
    juce::String error;
    EXPECT_TRUE (readJson (dir / "folder.json", error).isVoid());
    EXPECT_EQ (error, (dir / "folder.json").getFullPathName());
}

TEST (JsonFiles, WriteJsonReplacesTheTargetAndLeavesNoTemporaryFile)
{
    TempDir dir;
    // Neither parent folder exists yet, so the first write has to create both; the second then
    // replaces an existing file.
    const auto target = dir.file().getChildFile ("sous/dossier/date.json");
    ASSERT_TRUE (writeJson (target, objectOf ("a", 1)));
    ASSERT_TRUE (writeJson (target, objectOf ("a", 2)));
    juce::String error;
    EXPECT_EQ ((int) readJson (target, error)["a"], 2);
    EXPECT_EQ (filesIn (target.getParentDirectory()), juce::StringArray ({ "date.json" }));
    EXPECT_TRUE (target.loadFileAsString().endsWith ("}")); // no byte-order mark, no CR
    EXPECT_FALSE (target.loadFileAsString().containsChar ('\r'));
    EXPECT_FALSE (target.loadFileAsString().startsWithChar ((juce::juce_wchar) 0xfeff));

    // A folder in the target's place, a file in the parent's place, no file at all: false.
    (dir / "x.json").createDirectory();
    // A folder must not be replaced by the file, even an empty one.
    EXPECT_FALSE (writeJson (dir / "x.json", objectOf ("a", 1)));
    EXPECT_TRUE ((dir / "x.json").isDirectory());
    (dir / "plain").replaceWithText ("keep");
    // The parent is a plain file, so the folder for the target cannot be created, and that file
    // must keep its content.
    EXPECT_FALSE (writeJson (dir.file().getChildFile ("plain/date.json"), objectOf ("a", 1)));
    EXPECT_EQ ((dir / "plain").loadFileAsString(), "keep");
    EXPECT_FALSE (writeJson (juce::File(), objectOf ("a", 1)));
    // The full listing also shows that the refused writes left no temporary file behind.
    EXPECT_EQ (filesIn (dir.file()), juce::StringArray ({ "plain", "sous", "x.json" }));
}

// A full disk while the temporary file is written: the file-size limit makes write() fail part
// way, both for a text that fits the stream's buffer and for one that goes past it.
TEST (JsonFiles, FullDiskKeepsThePreviousFileWhole)
{
    TempDir dir;
    const auto target = dir / "date.json";

    // 20000 strings of 21 to 25 characters make more than 400 KB, past every limit tried below.
    juce::Array<juce::var> items;
    for (int i = 0; i < 20000; ++i)
        items.add (juce::String::repeatedString ("x", 20) + juce::String (i));
    const auto big = objectOf ("prises", items);

    // The small text is a little over 8000 bytes: it fails at 1000 and 4096 and fits in 64 KiB,
    // while the big one fails at all three.
    for (rlim_t limit : { (rlim_t) 1000, (rlim_t) 4096, (rlim_t) 64 * 1024 })
    {
        // Written before the limit is lowered, and again in each round, so that every round starts
        // from the same known file.
        ASSERT_TRUE (writeJson (target, objectOf ("petit", 1)));
        const auto before = target.loadFileAsString();
        const auto small = objectOf ("moyen", juce::String::repeatedString ("y", 8000)); // inside the buffer

        rlimit old {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process; once ignored, write() reports an error instead.
        auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
        // again.
        tight.rlim_cur = limit;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);

        // Results are kept in variables and checked after the limit is back, so no assertion can
        // leave the test while the limit is in force.
        const bool wroteBig = writeJson (target, big);
        const bool wroteSmall = writeJson (target, small);

        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (wroteBig) << limit;
        // 8100 lies just above the size of the small text with its key and braces.
        EXPECT_EQ (wroteSmall, limit > 8100) << limit;
        if (! wroteSmall)
        {
            EXPECT_EQ (target.loadFileAsString(), before) << limit;
        }
        EXPECT_EQ (filesIn (dir.file()), juce::StringArray ({ "date.json" })) << limit;
    }
}
