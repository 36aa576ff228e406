/*
 * Plays both the context that host objects are given and the host they reach through it, so
 * GetHost answers the object itself. A test sets the public fields that hold answers first, lets
 * scripts or host objects run, and then reads the public lists.
 */
#pragma once

// A context and host for host objects outside a handler: it records what the objects ask of the application.

#include "js/host_object.h"
#include "navigation/actions/action.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

// CScriptHost builds on this class and replaces the alert, action and document calls with its own.
class CTestJSContext : public IPdfJSContext, public IPdfJSHost {
public:
    IPdfJSHost& GetHost() override { return *this; }
    /// Set `event` first.
    CPdfJSEventObject& GetEventObject() override { return *event; }
    bool IsEditor() const override { return editor; }
    TPdfError OnFieldValueSet(CPdfFormField& field) override
    {
        // Fields and documents are kept as plain pointers without a reference, so they are good
        // only while their owner lives.
        fieldsSet.push_back(&field);
        return TPdfError::None;
    }
    TPdfError RequestCalculation(CPdfJSDocObject& document) override
    {
        calculationsRequested.push_back(&document);
        return TPdfError::None;
    }

    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon, TPdfJSAlertType,
                              std::u16string_view) override
    {
        alerts.push_back(Utf8(message));
        return alertAnswer;
    }
    void OnBeep(TPdfJSBeepType type) override { beeps.push_back(type); }
    // Takes a reference, so the action can still be examined after the call.
    void OnAction(CPdfAction& action) override { actions.push_back(PdfRetain(&action)); }
    // Fails without recording anything and leaves the document pointer as it was.
    TPdfError OnOpenDoc(std::u16string_view, CPdfAutoReleasePtr<CPdfDocument>&) override
    {
        return TPdfError::NotImplemented;
    }
    TPdfError OnNewDoc(double, double, CPdfAutoReleasePtr<CPdfDocument>&) override { return TPdfError::NotImplemented; }
    void EditWidget(size_t page, CPdfObjectIdentifier widget) override { editedWidgets.push_back({page, widget}); }
    void GoToPage(size_t page) override { pagesShown.push_back(page); }
    TPdfError OnPrint(const CPdfDocument&) override
    {
        ++prints;
        return TPdfError::None;
    }
    void OnShowInConsole(std::u16string_view text) override { console.push_back(Utf8(text)); }

    // Not owned; GetEventObject dereferences it unchecked.
    CPdfJSEventObject* event = nullptr;
    bool editor = false;
    TPdfJSAlertResult alertAnswer = TPdfJSAlertResult::Ok;

    std::vector<CPdfFormField*> fieldsSet;
    std::vector<CPdfJSDocObject*> calculationsRequested;
    std::vector<std::string> alerts, console;
    std::vector<TPdfJSBeepType> beeps;
    std::vector<CPdfAutoReleasePtr<CPdfAction>> actions;
    std::vector<std::pair<size_t, CPdfObjectIdentifier>> editedWidgets;
    std::vector<size_t> pagesShown;
    int prints = 0;
};
