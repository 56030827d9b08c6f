/*
 * Checks the expressions of one workflow task instance with the workflow parser: its attributes,
 * the conditions of the links that start at it, and the assignments or parameters of the two task
 * kinds that have them. The whole pass sends its messages to m_stream, runs parseAttributes and
 * then parseDependencies, and returns 1 only if both do. The single-expression methods take a text
 * from the caller and answer through the host, a stream or output arguments. m_instance must be
 * set before any check. A reset comes before each parse, because the error and type read
 * afterwards belong to the last one.
 */
#include "reposit/instances/taskparser.h"

#include <memory>

#include "reposit/instances/tparser.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"

namespace {

enum : int {
    // The message number handed to SendRepMessage; the other constants here are looked up with
    // qvGetMsg.
    MSG_HOST = 205,
    MSG_EXPRESSION_VALID = 32964,
    MSG_AGGREGATE_NOT_ALLOWED = 32965,
    MSG_NOT_NUMERIC = 32980,
    MSG_CONDITION_INVALID = 32982,
    MSG_CONDITION_NOT_NUMERIC = 32983,
    MSG_CONDITION_VALID = 32984,
    MSG_ATTRIBUTE_INVALID = 32985,
    MSG_ATTRIBUTE_NOT_NUMERIC = 32986,
    MSG_ATTRIBUTE_VALID = 32987,
    MSG_ASSIGNMENT_INVALID = 32988,
    MSG_ASSIGNMENT_NOT_NUMERIC = 32989,
    MSG_TYPE_MISMATCH = 32990,
    MSG_VARIABLE_UNDEFINED = 32991,
    MSG_EXPRESSION_EMPTY = 32992,
    MSG_ASSIGNMENT_VALID = 32993,
};

// Results of the assignment and parameter checks of the instance kinds.
enum : int {
    CHECK_NO_VARIABLE = 1,
    // The value 2 has two names because it comes from two calls: validateConditions returns it for
    // an empty expression, validateParameters for a missing parent variable.
    CHECK_EMPTY_EXPRESSION = 2,
    CHECK_NO_PARENT_VARIABLE = 2,
    CHECK_TYPES = 3
};

// Returns a pointer into text, which must therefore outlive its use. In report the arguments are
// references to the caller's texts, and these last until the call ends, temporaries included.
const QvUChar* taskparserTextOf(const QvUString& text) {
    return text.c_str();
}

// Joins the two for a message: name a with value 5 gives "a = 5".
QvUString displayText(const QvUString& name, const QvUString& value) {
    return name + QvUString(u" = ") + value;
}

}  // namespace

void TRepTaskInstanceParser::setInstance(TTaskInstance* instance) {
    // A null is reported and ignored, so an instance set earlier stays in use.
    if (!QVASSERT(instance != nullptr)) return;
    m_instance = instance;
}

void TRepTaskInstanceParser::setOutputStream(zostream* stream, int verbose) {
    m_stream = stream;
    m_verbose = verbose;
}

// Reports both a missing instance and a missing task, so callers only have to return 0 on null.
TRepTask* TRepTaskInstanceParser::getTask() const {
    if (!QVASSERT(m_instance != nullptr)) return nullptr;
    TRepTask* task = m_instance->getTask();
    QVASSERT(task != nullptr);
    return task;
}

// Takes as many texts as the message needs and matches them to the catalogue text by position. The
// detail, in practice the parser's error, is written as a second line of its own and not formatted
// into the message.
template <class... Texts>
void TRepTaskInstanceParser::report(int number, const QvUString* detail, const Texts&... texts) const {
    // Returning here also saves the catalogue lookup and the formatting.
    if (m_stream == nullptr) return;
    *m_stream << QvUString::format(qvGetMsg(number).c_str(), taskparserTextOf(texts)...) << endl;
    if (detail != nullptr) *m_stream << *detail << endl;
}

void TRepTaskInstanceParser::sendToHost(const QvUString& text) const {
    if (text.isEmpty()) return;
    TRepositoryBase* repository = m_instance != nullptr ? m_instance->getRepository() : nullptr;
    // The address of the text is passed as a number, so the text has to stay alive at least until
    // the call returns. Without a repository the message goes out with a null context.
    SendRepMessage(MSG_HOST, 0, reinterpret_cast<long>(text.c_str()),
                   repository != nullptr ? repository->getMessageContext() : nullptr);
}

// ---- the whole pass ----

int TRepTaskInstanceParser::parse(zostream* stream, int verbose, int numericRequired, int skipDependencies,
                                  int skipAttributes) {
    if (!QVASSERT(m_instance != nullptr)) return 0;
    setOutputStream(stream, verbose != 0 ? 1 : 0);
    TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_WORKFLOW);
    if (!QVASSERT(parser != nullptr)) return 0;
    if (getTask() == nullptr) return 0;
    // Called once for the whole pass, ahead of the first parse.
    m_instance->initializeForParsing(nullptr);
    int result = 1;
    // Skipping the attributes also skips the assignments and worklet parameters, because
    // parseAttributes checks those too.
    if (skipAttributes == 0) result = parseAttributes(parser, numericRequired);
    if (skipDependencies != 0) return result;
    // Runs even when the attributes failed, so that one pass reports both kinds of problem.
    // Attributes 0 and dependencies 1 still give 0.
    const int dependencies = parseDependencies(parser);
    return result == 1 && dependencies == 1 ? 1 : 0;
}

int TRepTaskInstanceParser::parseAttributes(TRepParser* parser, int numericRequired) {
    if (!QVASSERT(parser != nullptr)) return 0;
    TRepTask* task = getTask();
    if (task == nullptr) return 0;
    // A reusable task's values are overridden on the instance; a non-reusable one holds its own.
    TRepObjectAttr* root = task->isReusable() ? m_instance->getAttributeRoot() : task->getAttributeRoot();
    int result = 1;
    // Having no attributes does not end the method: the assignments or parameters further down
    // must still be checked.
    if (root != nullptr) {
        // The flattened list is owned here and released at the end of this block.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> attributes(root->flattenTree());
        if (QVASSERT(attributes != nullptr)) {
            for (TRepObjectAttr* attribute : *attributes) {
                if (!QVASSERT(attribute != nullptr) || attribute->getAttrType() != REP_ATTR_EXPRESSION)
                    continue;
                parser->reset();
                const QvUString text = attribute->getAttrValue();
                // Nothing to parse: the attributes after it are still checked.
                if (text.isEmpty()) continue;
                const QvUString name = attribute->getAttrName();
                int numeric = 0;
                // A return of 0 means success, and numeric is then nonzero for a numeric result.
                // It matters only when numericRequired is set: with 0 a text result passes as
                // well.
                if (parser->parseWflw(text.c_str(), m_instance, &numeric) != 0) {
                    result = 0;
                    report(MSG_ATTRIBUTE_INVALID, &parser->getError(), m_instance->getObjectName(), name);
                } else if (numericRequired != 0 && numeric == 0) {
                    report(MSG_ATTRIBUTE_NOT_NUMERIC, nullptr, m_instance->getObjectName(), name);
                    result = 0;
                } else if (m_verbose != 0) {
                    report(MSG_ATTRIBUTE_VALID, nullptr, m_instance->getObjectName(), name);
                }
            }
        }
    }
    // The assignments or parameters count as much as the attributes: a failure of either fails.
    const uint32_t type = task->getTaskType();
    // The check is called before its outcome is combined with result, so its problems are reported
    // even if an attribute has already failed.
    if (type == TAssignmentTask::kTaskType) {
        const int assignments = parseAssignmentTask(parser, numericRequired);
        result = result == 1 && assignments == 1 ? 1 : 0;
    } else if (type == TWorkflow::kWorklet) {
        const int parameters = parseWorkletTask(parser, numericRequired);
        result = result == 1 && parameters == 1 ? 1 : 0;
    }
    return result;
}

int TRepTaskInstanceParser::parseDependencies(TRepParser* parser) {
    if (!QVASSERT(parser != nullptr && m_instance != nullptr)) return 0;
    int result = 1;
    for (TTaskDependency* link : m_instance->getDependencies()) {
        if (!QVASSERT(link != nullptr)) continue;
        const TWorkflowExpr* condition = link->getCondition();
        // The instance's list can hold links that start elsewhere. Only those whose source is this
        // instance are checked, as their conditions are parsed against it.
        if (condition == nullptr || link->getFromInstanceId() != m_instance->getObjectId()) continue;
        parser->reset();
        // A link without condition always passes; the links after it are still checked.
        if (condition->getConditionText().isEmpty()) continue;
        int numeric = 0;
        // A condition must be numeric whatever numericRequired says; that argument of the pass is
        // not handed on to this method.
        if (parser->parseWflw(condition->getConditionText().c_str(), m_instance, &numeric) != 0) {
            result = 0;
            report(MSG_CONDITION_INVALID, &parser->getError(), m_instance->getObjectName());
        } else if (numeric != 0) {
            // A valid condition does not make up for an invalid one before it.
            if (m_verbose != 0) report(MSG_CONDITION_VALID, nullptr, m_instance->getObjectName());
        } else {
            report(MSG_CONDITION_NOT_NUMERIC, nullptr, m_instance->getObjectName());
            result = 0;
        }
    }
    return result;
}

int TRepTaskInstanceParser::parseAssignmentTask(TRepParser* parser, int numericRequired) {
    if (!QVASSERT(parser != nullptr && m_instance != nullptr)) return 0;
    // Both casts are needed: the task supplies the list of assignments, the instance looks up the
    // variables of the parent workflow. A mismatch of either is reported and fails the check.
    auto* instance = dynamic_cast<TAssignmentInstance*>(m_instance);
    auto* task = dynamic_cast<TAssignmentTask*>(m_instance->getTask());
    if (!QVASSERT(instance != nullptr && task != nullptr)) return 0;
    const QvUString& instanceName = m_instance->getObjectName();
    int result = 1;
    for (const TDescriptionValuePair* assignment : task->getAssignments()) {
        if (!QVASSERT(assignment != nullptr)) continue;
        const QvUString& name = assignment->getName();
        const QvUString& expression = assignment->getValue();
        // An empty expression is not parsed; the condition check below reports it.
        if (!expression.isEmpty()) {
            parser->reset();
            int numeric = 0;
            if (parser->parseWflw(expression.c_str(), m_instance, &numeric) != 0) {
                result = 0;
                // The text in the middle only keeps the place of the variable name, so that the
                // expression comes third, where parseWorkletTask puts its own display text.
                report(MSG_ASSIGNMENT_INVALID, &parser->getError(), instanceName, QvUString(), expression);
            } else if (numericRequired != 0 && numeric == 0) {
                report(MSG_ASSIGNMENT_NOT_NUMERIC, nullptr, instanceName, expression);
                result = 0;
            } else {
                // A temporary variable that carries the expression's C data type, so that
                // checkVariableDataTypes can compare it with the real variable. No other member is
                // set.
                TWorkflowVariable value;
                value.m_converterType = static_cast<uint32_t>(parser->getExprCDataType());
                const TWorkflowVariable* variable = instance->getParentWorkflowVariable(name);
                // An unknown variable is passed over here, as there is no type to compare with;
                // validateConditions is what reports it.
                if (variable != nullptr && TWorkflow::checkVariableDataTypes(variable, &value) == 0) {
                    report(MSG_TYPE_MISMATCH, nullptr, instanceName, displayText(name, expression));
                    result = 0;
                }
            }
        }
        if (result == 1) {
            // Runs only while result is 1, so an assignment that has just failed gets no second
            // message. A return of 1 is reported as an undefined variable and 2 as an empty
            // expression.
            const int check = instance->validateConditions(name, expression);
            if (check == CHECK_NO_VARIABLE) {
                report(MSG_VARIABLE_UNDEFINED, nullptr, name);
                result = 0;
            } else if (check == CHECK_EMPTY_EXPRESSION) {
                report(MSG_EXPRESSION_EMPTY, nullptr, name);
                result = 0;
            }
        }
        if (result == 1 && m_verbose != 0) report(MSG_ASSIGNMENT_VALID, nullptr, instanceName, name);
    }
    return result;
}

// Compares names and values through validateParameters and never calls the parser, so the numeric
// requirement has nothing to act on. One bad parameter does not stop the check of the next.
int TRepTaskInstanceParser::parseWorkletTask(TRepParser* parser, int /*numericRequired*/) {
    if (!QVASSERT(parser != nullptr && m_instance != nullptr)) return 0;
    auto* instance = dynamic_cast<TWorkletInstance*>(m_instance);
    if (!QVASSERT(instance != nullptr)) return 0;
    const QvUString& instanceName = m_instance->getObjectName();
    int result = 1;
    for (const TDescriptionValuePair* parameter : instance->getParameters()) {
        if (!QVASSERT(parameter != nullptr)) continue;
        const QvUString& name = parameter->getName();
        const QvUString& value = parameter->getValue();
        const int check = instance->validateParameters(name, value);
        // A variable missing on either side gives the same message; its text shows the pair, so
        // the reader can tell which parameter is meant.
        if (check == CHECK_NO_VARIABLE || check == CHECK_NO_PARENT_VARIABLE) {
            report(MSG_ASSIGNMENT_INVALID, nullptr, instanceName, name, displayText(name, value));
            result = 0;
        } else if (check == CHECK_TYPES) {
            report(MSG_TYPE_MISMATCH, nullptr, instanceName, displayText(name, value));
            result = 0;
        }
    }
    return result;
}

// ---- single expressions ----

int TRepTaskInstanceParser::parse(const QvUString& text, QvUString* outText, QvUString* outMessage,
                                  int numericRequired) {
    // The workflow is required in addition to the instance, which the pass does not ask for.
    if (!QVASSERT(m_instance != nullptr && m_instance->getWorkflow() != nullptr)) return 0;
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    TRepParser* parser = access->getParser(XMODE_WORKFLOW);
    if (!QVASSERT(parser != nullptr)) return 0;
    parser->reset();
    // Clears the arrays kept by the parser access, which resetting the parser is not relied on to
    // do.
    access->clearParserArrays();
    const int toHost = m_instance->getHostMessageFlag();
    int numeric = 0;
    if (parser->parseWflw(text.c_str(), m_instance, &numeric) != 0) {
        if (outMessage != nullptr) *outMessage = parser->getError();
        if (toHost != 0) sendToHost(parser->getError());
        return 0;
    }
    // Passes if no number is required or the result is one. With numericRequired 1 and numeric 0
    // the text is valid but falls through to the not-numeric message and 0.
    if (numericRequired == 0 || numeric != 0) {
        QvUString rewritten;
        parser->getWkfwExprString(rewritten);
        const QvUString message = qvGetMsg(MSG_EXPRESSION_VALID);
        if (outMessage != nullptr) *outMessage = message;
        if (toHost != 0) sendToHost(message);
        // Written only on success, so after a failure the caller's text is unchanged.
        if (outText != nullptr) *outText = rewritten;
        return 1;
    }
    if (toHost != 0) sendToHost(qvGetMsg(MSG_NOT_NUMERIC));
    return 0;
}

int TRepTaskInstanceParser::parseExpression(TRepParser* parser, const QvUChar* text, QvUString* outText,
                                            QvUString* outWarning) {
    if (!QVASSERT(parser != nullptr && text != nullptr)) return 0;
    parser->reset();
    if (!QVASSERT(m_instance != nullptr)) return 0;
    // Replaces a stream set earlier, and later reports go to this one.
    m_stream = m_instance->getMessageStream();
    const int hostFlag = m_instance->getHostMessageFlag();
    // Picks the way out for failures: the host if the flag is set or there is no stream, else the
    // stream. This keeps a failure from being dropped merely because no stream exists.
    auto tell = [&](const QvUString& message) {
        if (hostFlag != 0 || m_stream == nullptr)
            sendToHost(message);
        else
            *m_stream << message << endl;
    };
    // No place for the numeric answer is given, because this check accepts results of other types
    // too.
    if (parser->parseWflw(text, m_instance, nullptr) != 0) {
        tell(parser->getError());
        return 0;
    }
    QvUString rewritten;
    parser->getExprString(rewritten);
    // Aggregate functions are refused without exception, since a task has no groups of rows to
    // apply them to.
    if (parser->hasGroupFunctions() != 0) {
        tell(qvGetMsg(MSG_AGGREGATE_NOT_ALLOWED));
        return 0;
    }
    // Success is told only when the flag is set and, unlike a failure, is not sent through tell.
    if (hostFlag != 0) sendToHost(qvGetMsg(MSG_EXPRESSION_VALID));
    if (outWarning != nullptr) *outWarning = parser->getWarning();
    if (outText != nullptr) *outText = rewritten;
    return 1;
}
