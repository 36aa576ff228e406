// A small command-line application on the library's public API. It knows nothing of PDF itself.

#include "commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

namespace {

// The exit status is 0 on success, 1 when a command fails while it runs, and 2 when the command
// line is rejected, which includes a CLI::ValidationError thrown from within a command's callback.
constexpr int kFailure = 1;
constexpr int kWrongUsage = 2;

/// "N" or "A-B".
template <typename Options>
void ParsePages(const std::string& text, Options& options)
{
    // Works on any options type with integer firstPage and lastPage. "3-7" gives 3 and 7, "5"
    // gives 5 and 5. The fields are written before the range is checked, so they mean nothing
    // after a throw.
    const char* const end = text.data() + text.size();
    auto parsed = std::from_chars(text.data(), end, options.firstPage);
    options.lastPage = options.firstPage;
    // Reading *parsed.ptr is allowed even when the number reaches the end of the text, because a
    // std::string ends in a null character there. For "3-" the second call gets an empty range and
    // reports an error.
    if (parsed.ec == std::errc() && *parsed.ptr == '-')
        parsed = std::from_chars(parsed.ptr + 1, end, options.lastPage);
    // Comparing with `end` rejects trailing characters, as in "3x". A number too large for its
    // type sets `ec`; "0", "-3" and "7-3" parse, but fail the range tests.
    if (parsed.ec != std::errc() || parsed.ptr != end || options.firstPage < 1 || options.lastPage < options.firstPage)
        throw CLI::ValidationError("--pages", "must be N or A-B, counted from 1");
}

// CLI11 takes an empty string from a check as approval and any other as the error message. The
// comparison is case-sensitive, so "page-%d.PNG" is refused.
std::string CheckPattern(const std::string& pattern)
{
    return pattern.ends_with(".png") || pattern.ends_with(".ppm") ? "" : "must end in .png or .ppm";
}

std::string CheckQuarterTurns(const std::string& degrees)
{
    // Negative and larger turns pass too: -90 and 450 leave no remainder, 45 does.
    return std::atoi(degrees.c_str()) % 90 == 0 ? "" : "must be a multiple of 90";
}

// Tries three sources in turn: the wording of this table, the reason carried in the error's own
// text, and at last a general phrase with the description of the code.
std::string Explain(const PDF::Error& error)
{
    using enum PDF::ErrorCode;
    const std::map<PDF::ErrorCode, std::string> explanations = {
        {NoMemory, "out of memory"},
        {NotPdf, "not a PDF file"},
        {AccessDenied, "refused, or a file cannot be opened or replaced"},
        {WriteFailure, "cannot write; the disk may be full"},
        {UnsupportedEncryptionMethod, "encrypted in a way that is not supported"},
        {HttpRequest, "a server cannot be reached or refused"},
        {HttpTimestampRequest, "the time-stamp server failed"},
        {InvalidTimestamp, "the time-stamp server answered no valid time stamp"},
        {InvalideCertificate, "the signer does not fit its certificate"},
    };
    const auto found = explanations.find(PDF::ErrorCode(error.Code()));
    if (found != explanations.end())
        return found->second + " (" + error.what() + ")";
    // A failure that says why needs no guess at what went wrong.
    const std::string code = PDF::Error::Description(error.Code());
    // Swaps the two halves of the text: "CODE: reason" becomes "reason (CODE)". The 2 skips the
    // colon and the space after it.
    if (const std::string_view what = error.what(); what.starts_with(code + ": "))
        return std::string(what.substr(code.size() + 2)) + " (" + code + ")";
    return "damaged or not supported (" + code + ")";
}

int Fail(const Source& source, const std::string& reason)
{
    // Messages go to standard error, so they don't mix with results that a command has already
    // printed to standard output.
    std::cerr << "pdfhost: " << source.path << ": " << reason << '\n';
    return kFailure;
}

/// The groups of `--add KIND NUMBERS [TEXT]`, in their order.
void ParseAdditions(const std::vector<std::string>& arguments, AnnotateOptions& options)
{
    // Each turn takes one group, from its "--add" up to the next or to the end. For --add square
    // BOX --add note BOX Hi the first spans 0 to 3 and has no text, the second spans 3 to 7 and
    // has "Hi". NUMBERS is a single argument, and a TEXT that reads "--add" would start a new
    // group.
    for (size_t i = 0; i < arguments.size();) {
        const size_t end = std::find(arguments.begin() + i + 1, arguments.end(), "--add") - arguments.begin();
        // The first test can fail only in the first group, when something stands ahead of the
        // first "--add"; later groups begin where the search found one. The length counts "--add"
        // itself, so 3 is a group without text and 4 one with it.
        if (arguments[i] != "--add" || end - i < 3 || end - i > 4)
            throw CLI::ValidationError("--add", "takes KIND, NUMBERS and an optional TEXT");
        options.additions.push_back({arguments[i + 1], arguments[i + 2], end - i == 4 ? arguments[i + 3] : ""});
        i = end;
    }
    if (options.additions.empty())
        throw CLI::ValidationError("--add", "names at least one annotation");
}

}  // namespace

int main(int argc, char** argv)
{
    // CLI11 stores parsed values straight into these variables and the callbacks read them by
    // reference, so they have to live until app.parse returns. Commands can share `source` and
    // `listing` because a single command runs per call.
    Source source;
    RenderOptions rendering;
    SaveOptions saving;
    XpsOptions exporting;
    OcrOptions recognizing;
    PageOptions listing;
    AnnotateOptions annotating;
    FillOptions filling;
    SignOptions signing;
    EditOptions editing;
    bool deleting = false;
    VerifyOptions verifying;

    CLI::App app("The sample host of Ostrelva PDF.", "pdfhost");
    app.require_subcommand(1);
    // Registers what every command has in common. CLI11 fills positionals in the order they were
    // added, so FILE comes first and an OUT added by the caller second. The returned pointer
    // belongs to `app`.
    const auto addCommand = [&](const char* name, const char* description, std::function<void()> run) {
        CLI::App* command = app.add_subcommand(name, description)->callback(run);
        command->add_option("FILE", source.path, "The PDF file")->required();
        command->add_option("--password", source.password, "The user or owner password");
        return command;
    };

    addCommand("info", "Describe a document", [&] { Info(source); });

    CLI::App* annotations = addCommand("annotations", "List the annotations of pages, one to a line",
                                       [&] { ListAnnotations(source, listing); });
    // Without --pages the function isn't called, and the options keep the defaults they were built
    // with.
    annotations->add_option_function<std::string>(
        "--pages", [&](const auto& text) { ParsePages(text, listing); }, "N or A-B (all)");

    bool isLayoutText = false;
    // The callback runs after the options of its command are parsed, so it sees the final value of
    // isLayoutText although the flag is bound further down.
    CLI::App* printing =
        addCommand("text", "Print the text of pages in reading order, a form feed after each page",
                   [&] { PrintText(source, listing, isLayoutText ? TextSource::Layout : TextSource::Drawn); });
    printing->add_option_function<std::string>(
        "--pages", [&](const auto& text) { ParsePages(text, listing); }, "N or A-B (all)");
    printing->add_flag("--layout", isLayoutText,
                       "Print the text of the pages' editable layout instead, which search, selection and editing "
                       "reach: each paragraph on a line of its own");

    CLI::App* annotate = addCommand("annotate", "Add annotations to a page and save as an incremental update", [&] {
        // remaining() holds the arguments CLI11 couldn't assign. They are parsed before Annotate
        // is called, so a malformed group ends the command before any document work starts.
        ParseAdditions(app.get_subcommand("annotate")->remaining(), annotating);
        Annotate(source, annotating);
    });
    annotate->add_option("OUT", annotating.target, "The file to write")->required();
    annotate->add_option("--page", annotating.page, "The page number (1)");
    // Lets the repeated --add groups through, which CLI11 would otherwise reject as unknown. FILE
    // and OUT have to precede the first group, or its words would be taken for them.
    annotate->allow_extras();
    annotate->footer("Then --add KIND NUMBERS [TEXT] for each annotation: square, circle, highlight, underline, "
                     "strikeout, freetext and note take x0 y0 x1 y1 of a rectangle, line its two ends, ink the points "
                     "of one stroke.");

    CLI::App* edit = addCommand("edit",
                                "Type text at the start of a page's longest text block, or delete that block and "
                                "print its text, through the page's editable layout; save as an incremental update",
                                [&] {
                                    // Together with excludes() below, this makes sure that exactly
                                    // one of the two is given. `deleting` isn't passed on: Edit
                                    // can tell a deletion only by `typed` being unset.
                                    if (!editing.typed && !deleting)
                                        throw CLI::ValidationError("edit", "needs --type TEXT or --delete");
                                    Edit(source, editing);
                                });
    edit->add_option("OUT", editing.target, "The file to write")->required();
    edit->add_option("--page", editing.page, "The page number (1)");
    CLI::Option* type = edit->add_option("--type", editing.typed, "The text to type");
    edit->add_flag("--delete", deleting, "Delete the block instead")->excludes(type);

    addCommand("fields", "List the terminal form fields: full name, type and value, separated by tabs",
               [&] { ListFields(source); });

    CLI::App* fill = addCommand("fill", "Set form fields and save as an incremental update, with new appearances",
                                [&] { Fill(source, filling); });
    fill->add_option("OUT", filling.target, "The file to write")->required();
    fill->add_option("NAME=VALUE", filling.assignments,
                     "A field's full name and its text; the state of a check box or radio button, or Off; or "
                     "the option of a list or combo box, by its value or its text (for several, \", \" between "
                     "them)")
        ->required();

    CLI::App* sign = addCommand("sign",
                                "Sign, in a new invisible field unless one is named, and save as an incremental "
                                "update",
                                [&] { Sign(source, signing); });
    sign->add_option("OUT", signing.target, "The file to write")->required();
    sign->add_option("--key", signing.key, "The signer's private key, PEM")->required();
    sign->add_option("--cert", signing.certificate, "The signer's certificate, PEM or DER")->required();
    sign->add_option("--chain", signing.chain, "Issuers for the signature to carry, PEM");
    sign->add_option("--field", signing.field, "The full name of the signature field to sign");
    // The range is checked only on a value that was given; leaving the option out keeps the
    // default of SignOptions.
    sign->add_option("--certify", signing.certify,
                     "Certify, allowing 1 no changes, 2 filling in and signing, 3 that and annotating")
        ->check(CLI::Range(1, 3));
    sign->add_option("--tsa", signing.tsa, "The address of a time-stamp authority for a signature time stamp");

    CLI::App* verify = addCommand("verify",
                                  "Validate the signatures: one line each, in signing order, of the field name, "
                                  "valid, invalid or unknown, whole or partial, and what else the validation found, "
                                  "separated by tabs",
                                  [&] { Verify(source, verifying); });
    verify->add_option("--trust", verifying.trust, "A root certificate to trust in place of the user's stores, PEM");

    CLI::App* render = addCommand("render", "Draw pages into PNG or PPM files", [&] { Render(source, rendering); });
    render->add_option("PATTERN", rendering.pattern, "Such as page-%d.png; %d is the page number")
        ->required()
        ->check(CheckPattern);
    // description("") yields a copy of the validator without its label, which keeps that label out
    // of the help text; the check itself still refuses 0 and negative values.
    render->add_option("--dpi", rendering.dpi, "Pixels to the inch (150)")->check(CLI::PositiveNumber.description(""));
    render->add_option_function<std::string>(
        "--pages", [&](const auto& text) { ParsePages(text, rendering); }, "N or A-B (all)");

    CLI::App* save =
        addCommand("save", "Save a document, by default as an incremental update", [&] { Save(source, saving); });
    save->add_option("OUT", saving.target, "The file to write")->required();
    save->add_option("--rotate", saving.rotation, "Turn every page clockwise by so many degrees")
        ->check(CheckQuarterTurns);
    CLI::Option* optimize =
        save->add_flag("--optimize", saving.optimize, "Rewrite the file without earlier revisions and unused objects");
    // needs() turns --max-dpi without --optimize into a usage error rather than an option without
    // effect.
    save->add_option("--max-dpi", saving.maxDpi, "Reduce images to so many pixels to the inch as they are drawn")
        ->check(CLI::PositiveNumber.description(""))
        ->needs(optimize);
    save->add_flag("--rewrite-content", saving.rewriteContent,
                   "Load each page's content as the editable model and write it anew");
    save->add_option("--new-password", saving.newPassword, "Encrypt with AES-256");
    save->add_flag("--flatten", saving.flatten,
                   "Draw the annotations that have an appearance into the page content and remove them; hidden "
                   "ones, file attachments and redaction marks stay");

    CLI::App* xps = addCommand("xps", "Write pages as an XPS document", [&] { ExportXps(source, exporting); });
    xps->add_option("OUT", exporting.target, "The .xps file to write")->required();
    xps->add_option_function<std::string>(
        "--pages", [&](const auto& text) { ParsePages(text, exporting); }, "N or A-B (all)");

    CLI::App* ocr = addCommand("ocr", "Recognise the text of pages and save a copy that carries it as invisible text",
                               [&] { RecognizeText(source, recognizing); });
    ocr->add_option("OUT", recognizing.target, "The file to write")->required();
    ocr->add_option_function<std::string>(
        "--pages", [&](const auto& text) { ParsePages(text, recognizing); }, "N or A-B (all)");

    // Optional, so that RunScripts can tell a missing SCRIPT from one that was given.
    std::optional<std::string> script;
    bool formCalc = false;
    CLI::App* scripts = addCommand(
        "script",
        "Run the document's open scripts and a script of yours, printing what they write to the console and their "
        "alerts. In an XFA form the script runs on the form, whose objects start at xfa",
        [&] { RunScripts(source, script, formCalc ? ScriptLanguage::FormCalc : ScriptLanguage::JavaScript); });
    scripts->add_option("SCRIPT", script, "JavaScript to run after the open scripts, as console text");
    scripts->add_flag("--formcalc", formCalc, "Run SCRIPT as FormCalc, which XFA forms alone understand");

    try {
        // Runs the chosen command as well, from its callback, so the handlers below receive the
        // errors of parsing and those of the command's work.
        app.parse(argc, argv);
        return 0;
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError, with exit code 0. app.exit prints the
        // help or the message, and CLI11's various nonzero codes become the one for wrong usage.
        return app.exit(error) == 0 ? 0 : kWrongUsage;
    } catch (const PDF::OperationCanceled&) {
        // The first matching handler wins, so the specific types stand before std::exception, and
        // a stop is reported as such rather than put through Explain.
        return Fail(source, "cancelled");
    } catch (const PDF::Error& error) {
        return Fail(source, Explain(error));
    } catch (const std::bad_alloc&) {
        return Fail(source, "out of memory");
    } catch (const std::exception& error) {
        return Fail(source, error.what());
    }
}
