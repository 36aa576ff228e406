// Start-up scripts of XFA forms. Every XFA object reaches scripts through one host function,
// ovApp.sendToAppXfa(id, name, request, args), where id names the object (0 is the root, xfa) and request is:
var _ovXfaCallMethod = 0;
var _ovXfaProperty = 1;       // read a property (no argument) or write it (one argument)
var _ovXfaChildProperty = 2;  // the same on an object that was reached by name, whose names are its children's
// An object comes back as { id, childrenOnly }; scripts see it as a node (xfa.js). A failing call throws.

function _ovXfaSend(id, name, request, args)
{
    var result = ovApp.sendToAppXfa(id, name, request, args);
    if (result !== null && typeof result === "object" && typeof result.id === "number")
        return _ovNode(result.id, result.childrenOnly === true);
    return result;
}

undefined;
