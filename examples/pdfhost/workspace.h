#pragma once

#include <pdf/pdf.h>

/// Text from a file, made unable to start a line of its own or to send the terminal commands.
std::string Printable(std::u16string text);

/// The last page from `first` to `last` that the document has; throws when it lacks the first.
int LastPage(const PDF::Document& document, int first, int last);

/// Throws, naming the right, unless the document grants `right` to whoever opened it: the verbs that change a
/// document ask before they do. The document's encryption and its certification restrict what it grants; approval
/// signatures and XFA forms only narrow the changes that keep them whole, and forbid nothing.
void RequirePermission(const std::shared_ptr<PDF::Document>& document, PDF::Permissions right);

struct Source {
    std::string path;
    std::optional<std::string> password;
};

/// Everything that one run of the host needs around its document: the environment, the run loop, a private cache
/// directory that is removed at the end, and a token that Ctrl-C sets. Documents run their scripts only when asked:
/// the other verbs act as a program does, which an open action or a calculation must not overtake.
class Workspace {
public:
    enum class Access { Read, Edit };
    enum class Scripts { Off, On };

    explicit Workspace(Access access, Scripts scripts = Scripts::Off);
    ~Workspace();

    /// Asks for the password on the terminal when the document needs one and none was given.
    std::shared_ptr<PDF::Document> Open(const Source& source) const;

    const std::filesystem::path& CacheDir() const { return *m_cacheDir; }
    PDF::Environment& Environment() const { return *m_environment; }

    /// Runs what the library posts back to this thread until `done` holds.
    void RunUntil(const std::function<bool()>& done) { m_loop.RunUntil(done); }
    std::stop_token Interrupted() const;

    /// Shows a percentage when standard error is a terminal.
    PDF::Progress ProgressLine(const char* activity) const;

private:
    PDF::RunLoop m_loop;
    std::shared_ptr<PDF::Environment> m_environment;
    std::optional<std::filesystem::path> m_cacheDir;
};
