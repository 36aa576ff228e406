/*
 * Gives the commands their common ground: an environment for the library, a private folder when
 * they edit, opened documents, and checks of rights and page numbers. A signal reaches running
 * work through one global stop source, whose token Interrupted hands out. The destructor removes
 * the folder and erases the progress line, so a workspace must outlive the work done in it.
 */
#include "workspace.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char* kEraseLine = "\r\x1b[K";

// Global because a signal handler can carry no state of its own; once stopped, it stays so for the
// process.
std::stop_source interruption;

struct ConsoleEnvironment : PDF::Environment {
    explicit ConsoleEnvironment(bool scripts) : PDF::Environment(false, scripts) {}
    void RunOnUIThread(PDF::IAction& action) override { action.Run(); }
};

/// The first signal cancels the work, which then cleans up after itself; a second one ends the process.
void CancelOn(int signal)
{
    struct sigaction action {};
    action.sa_handler = [](int) { interruption.request_stop(); };
    // Restores the default action as the handler starts, so a second signal of the same kind ends
    // the process. SIGINT followed by SIGTERM counts as two first signals.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}

std::filesystem::path MakePrivateDirectory()
{
    std::string path = std::filesystem::temp_directory_path() / "pdfhost-XXXXXX";
    // mkdtemp overwrites the six X's in place and makes the folder accessible to its owner only.
    if (!mkdtemp(path.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create a cache directory");
    return path;
}

std::string AskForPassword()
{
    const char* password = isatty(STDIN_FILENO) ? getpass("Password: ") : nullptr;
    if (!password)
        throw std::runtime_error("a password is needed; give it with --password");
    return password;
}

}  // namespace

Workspace::Workspace(Access access, Scripts scripts)
    : m_environment(std::make_shared<ConsoleEnvironment>(scripts == Scripts::On))
{
    CancelOn(SIGINT);
    CancelOn(SIGTERM);
    std::signal(SIGXFSZ, SIG_IGN);  // A file that grows past the limit is then an ordinary failure to write.
    if (access == Access::Edit)
        m_cacheDir = MakePrivateDirectory();
}

Workspace::~Workspace()
{
    std::error_code ignored;
    if (m_cacheDir)
        std::filesystem::remove_all(*m_cacheDir, ignored);
    if (isatty(STDERR_FILENO))
        std::fputs(kEraseLine, stderr);
}

std::shared_ptr<PDF::Document> Workspace::Open(const Source& source) const
{
    if (access(source.path.c_str(), R_OK) != 0)
        throw std::system_error(errno, std::generic_category());
    const auto environment = PDF::DocumentEnvironment::CreateEnvironment(m_environment, m_cacheDir);
    const auto document = PDF::Document::Open(source.path, environment);
    // A password that was given is set even when the document opens without one, because the
    // owner's password can lift restrictions.
    if (!document->RequiresPassword() && !source.password)
        return document;
    try {
        document->SetPassword(PDF::FromUtf8(source.password ? *source.password : AskForPassword()));
    } catch (const PDF::Error& error) {
        if (PDF::ErrorCode(error.Code()) == PDF::ErrorCode::AccessDenied)
            throw std::runtime_error("wrong password");
        if (document->RequiresPassword())
            throw;  // Otherwise the password was not needed.
    }
    return document;
}

std::stop_token Workspace::Interrupted() const
{
    return interruption.get_token();
}

PDF::Progress Workspace::ProgressLine(const char* activity) const
{
    // Keeps the pointer, not a copy, so the activity's text must outlive the callback. A share of
    // 0.25 prints 25%, and a negative one prints nothing.
    return [activity, isTerminal = isatty(STDERR_FILENO)](float share) {
        if (isTerminal && share >= 0)
            std::fprintf(stderr, "%s%s %.0f%%", kEraseLine, activity, 100 * share);
    };
}

void RequirePermission(const std::shared_ptr<PDF::Document>& document, PDF::Permissions right)
{
    using enum PDF::Permissions;
    const std::pair<PDF::Permissions, const char*> names[] = {
        {AnnotationsCreate, "annotating"},  {FormFillIn, "filling in its forms"},
        {GeneralModify, "changing it"},     {SignatureSign, "signing"},
        {Assemble, "assembling its pages"}, {SecurityChange, "changing its security"},
    };
    // Starts from every right and intersects: encryption narrows the set, then certification
    // signatures do, so a right must survive them all.
    PDF::Permissions granted = PDF::Permissions::All;
    if (const auto handler =
            std::dynamic_pointer_cast<PDF::StandardSecurityHandler>(PDF::SecurityHandler::Load(document)))
        granted &= handler->Permissions();
    for (const auto& signature : document->Signatures()) {
        if (signature->Type() == PDF::SignatureType::Certification)
            granted &= signature->Permissions();
    }
    if (PDF::HasFlag(granted, right))
        return;
    const auto named = std::ranges::find(names, right, &std::pair<PDF::Permissions, const char*>::first);
    throw std::runtime_error(std::string("the document's permissions do not allow ") +
                             (named != std::end(names) ? named->second : "this change"));
}

int LastPage(const PDF::Document& document, int first, int last)
{
    if (first > document.PageCount())
        throw std::runtime_error("there is no page " + std::to_string(first));
    // An end past the document is cut: with 10 pages, 3 to 99 stops at 10.
    return std::min(last, document.PageCount());
}

std::string Printable(std::u16string text)
{
    // Covers both control ranges and DEL; each unit becomes one space, so tabs and line breaks
    // cannot split a line of output.
    const auto isControl = [](char16_t unit) { return unit < u' ' || (unit >= u'\x7F' && unit <= u'\x9F'); };
    std::ranges::replace_if(text, isControl, u' ');
    return PDF::ToUtf8(text);
}
