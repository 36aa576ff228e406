/*
 * Resolves a SOM path such as "$data.a[1].b" to the tree nodes it names. ResolvePath gives a
 * CPathReader the lexer and the node list; Evaluate finds where the path begins, and Absolute and
 * Step then follow it by recursion. The path is not parsed beforehand: each match resets the
 * shared lexer to the rest of the path and reads it again. Finding nothing is no error inside
 * Step, so its callers look at the node list, and ResolvePath finally checks that the whole path
 * was used.
 */
#include "core/scope.h"
#include "xfa/formcalc/interpreter.h"
#include "xfa/formcalc/lexer.h"

#include <cmath>

namespace xfa::fc {

namespace {

using TMode = Lexer::TMode;
using TKind = Lexer::TTokenKind;

// Path steps recurse once per step and once per level of a descendant search.
constexpr int kMaxPathDepth = 256;

bool IsNode(const Tree* tree)
{
    return tree && tree->IsKindOf(Node::ClassName);
}

/// One evaluation of a SOM path: the lexer, the mode and the nodes found so far.
class CPathReader {
public:
    CPathReader(Lexer& lexer, bool single, TNodeList& nodes) : m_lexer(lexer), m_single(single), m_nodes(nodes) {}

    TPdfError Evaluate(Tree& start);
    const char* End() const { return m_end; }

private:
    TPdfError Absolute(Tree& node);
    TPdfError Step(Tree& node, bool descendant);
    TPdfError Add(Tree& node)
    {
        // Keeps the maximum, because a descendant search may have moved the lexer back to an
        // earlier token before a later match is added.
        if (m_lexer.Start() > m_end)
            m_end = m_lexer.Start();
        return m_nodes.Add(PdfRetain(&node));
    }

    Lexer& m_lexer;
    bool m_single;
    TNodeList& m_nodes;
    const char* m_end = nullptr;  ///< The furthest token after a step that found a node.
    int m_depth = 0;
};

TPdfError CPathReader::Evaluate(Tree& start)
{
    PDF_TRY(m_lexer.Next());
    const std::string_view first = m_lexer.Token();
    m_end = m_lexer.Start();
    if (m_lexer.Is("$")) {
        if (!IsNode(&start))
            return TPdfError::Unexpected;
        PDF_TRY(m_lexer.Next());
        PDF_TRY(Absolute(start));
    } else {
        Node* root = PdfFindXfaRoot(&start);
        if (!root)
            return TPdfError::Unexpected;
        Node* absolute = nullptr;
        if (first == "$xfa" || first == "xfa") {
            absolute = root;
        } else if (first == "$form") {
            absolute = root->FindChild("form", 0);
        } else if (first == "$data" || (!first.empty() && first[0] == '!')) {
            // "$data" is the child "data" of "datasets", and "!" followed by a name is the child
            // of that name: "!x" looks for "x".
            Node* datasets = root->FindChild("datasets", 0);
            absolute = datasets ? datasets->FindChild(first == "$data" ? "data" : first.substr(1), 0) : nullptr;
        } else {
            if (!IsNode(&start))
                return TPdfError::Unexpected;
            // A relative path is tried from the start node and then from its ancestors in turn.
            // The first level that yields nodes ends the search, so nearer matches hide farther
            // ones.
            for (Tree* node = &start; node && m_nodes.IsEmpty(); node = node->Parent()) {
                const char* name = m_lexer.Start();
                PDF_TRY(Step(*node, false));
                if (!m_nodes.IsEmpty())
                    break;
                // A name that matches no child but the node's own, without an index, means the node itself.
                if (m_lexer.Token() == node->Name()) {
                    PDF_TRY(m_lexer.Next());
                    if (!m_lexer.Is("["))
                        return Absolute(*node);
                    // With an index the name has to be looked up among the parent's children, so
                    // the lexer returns to the name for the next round.
                    PDF_TRY(m_lexer.Reset(name));
                }
            }
            return TPdfError::None;
        }
        if (!absolute)
            return TPdfError::NotFound;
        PDF_TRY(m_lexer.Next());
        PDF_TRY(Absolute(*absolute));
    }
    return TPdfError::None;
}

TPdfError CPathReader::Absolute(Tree& node)
{
    // The lexer stands on the token after the one that named the node. Without a dot the path ends
    // here and the node itself is the result.
    if (!m_lexer.Is("."))
        return Add(node);
    PDF_TRY(m_lexer.Next());
    bool descendant = false;
    if (m_lexer.Is(".")) {
        if (m_single)
            return TPdfError::InvalidArgument;
        descendant = true;
        PDF_TRY(m_lexer.Next());
    }
    return Step(node, descendant);
}

TPdfError CPathReader::Step(Tree& node, bool descendant)
{
    const CPdfNestingGuard nesting(m_depth, kMaxPathDepth);
    if (nesting.IsTooDeep())
        return TPdfError::StackOverflow;
    // Both are taken before anything is read: start lets the step be read again, and before tells
    // whether this call added nodes to a list that may already hold some.
    const char* start = m_lexer.Start();
    const size_t before = m_nodes.Size();
    const bool byClass = m_lexer.Is("#");
    if (byClass)
        PDF_TRY(m_lexer.Next(TMode::Path));
    if (m_lexer.Kind() == TKind::End)
        return TPdfError::Unexpected;
    // A view into the path text, so it stays valid while the lexer moves on.
    const std::string_view name = m_lexer.Token();
    PDF_TRY(m_lexer.Next());
    bool all = false;
    uint64_t index = 0;
    if (m_lexer.Is("[")) {
        PDF_TRY(m_lexer.Next());
        if (m_lexer.Is("*")) {
            if (m_single)
                return TPdfError::InvalidArgument;
            all = true;
        } else if (m_lexer.Kind() == TKind::Number) {
            // The index counts from 0 and rounds halves up: "[1.5]" means 2. The cap keeps huge or
            // infinite numbers within uint64_t, and a negative index cannot arrive because numbers
            // carry no sign.
            index = uint64_t(std::min(std::round(m_lexer.Number()), 1e18));
        } else {
            return TPdfError::Unexpected;
        }
        PDF_TRY(m_lexer.Next());
        if (!m_lexer.Is("]"))
            return TPdfError::Unexpected;
        PDF_TRY(m_lexer.Next());
    }
    const char* rest = nullptr;
    bool restDescendant = false;
    if (m_lexer.Is(".")) {
        PDF_TRY(m_lexer.Next(TMode::Path));
        if (m_lexer.Is(".")) {
            if (m_single)
                return TPdfError::InvalidArgument;
            restDescendant = true;
            PDF_TRY(m_lexer.Next(TMode::Path));
        }
        rest = m_lexer.Start();
    }
    const auto goOn = [&](Tree& match) {
        if (!rest)
            return Add(match);
        // An earlier match may have moved the lexer, so the rest of the path is read from the same
        // place for each match.
        PDF_TRY(m_lexer.Reset(rest, TMode::Path));
        return Step(match, restDescendant);
    };
    if (!byClass && name == "parent") {
        // A node has one parent, so only index 0 is accepted, and a node without a parent is an
        // error rather than an empty result.
        if (index != 0 || all || !node.Parent())
            return TPdfError::Unexpected;
        PDF_TRY(goOn(*node.Parent()));
        if (m_single)
            return TPdfError::None;
    }
    TNodeList matches;
    PDF_TRY(node.FindChildren(name, byClass, !byClass && name == "*", index, all, matches));
    for (const auto& match : matches) {
        PDF_TRY(goOn(*match));
        if (descendant) {
            // goOn leaves the lexer beyond this step's name, and the nested call has to read the
            // same name again.
            PDF_TRY(m_lexer.Reset(start, TMode::Path));
            PDF_TRY(Step(*match, true));
        }
    }
    if (m_nodes.Size() == before)
        return m_lexer.Reset(start, TMode::Path);  // The caller sees the name again.
    return TPdfError::None;
}

}  // namespace

TPdfError Interpreter::ResolvePath(Tree* start, std::string_view path, bool single, bool, TNodeList& nodes)
{
    nodes.Clear();
    if (!start)
        return TPdfError::Unexpected;
    Lexer lexer(path);
    CPathReader reader(lexer, single, nodes);
    PDF_TRY(reader.Evaluate(*start));
    if (nodes.IsEmpty())
        return TPdfError::Unexpected;  // A name that matched nothing is left unread.
    // Goes to the furthest place reached by a step that found a node. Text left there, as in "a
    // b", makes the path Unexpected even though "a" was found, so nodes may be filled when an
    // error is returned.
    PDF_TRY(lexer.Reset(reader.End()));
    return lexer.AtEnd() ? TPdfError::None : TPdfError::Unexpected;
}

}  // namespace xfa::fc
