/*
 * Turns a chat scope into a registry of callable tools and runs the calls a model makes on them.
 * registeredTools picks a family by scope, and makeTool joins a name, a description and a JSON
 * schema to one data source method through a closure. executeToolCall looks the name up and starts
 * that closure, which hands over to runTool: decode the arguments, await the data source, collect
 * the references, encode the response. The closures point at the data source without owning it.
 */
#include "assistant/AssistantChatTools.h"

#include "common/BackgroundWork.h"

#include <QJsonObject>

namespace orvix {

// Linear search by exact, case-sensitive name; null when nothing matches. The pointer goes into
// the vector's storage, so a later add may reallocate and leave it dangling: finish adding before
// keeping a result.
const RegisteredTool* AssistantChatToolRegistry::find(const QString& name) const
{
    for (const RegisteredTool& tool : m_tools) {
        if (tool.definition.name == name)
            return &tool;
    }
    return nullptr;
}

QList<DirectChatTool> AssistantChatToolRegistry::definitions() const
{
    QList<DirectChatTool> definitions;
    for (const RegisteredTool& tool : m_tools)
        definitions.append(tool.definition);
    return definitions;
}

namespace AssistantChatTools {

namespace {

// No property is required, so {} is a valid argument object. Since additionalProperties is false,
// listSchema(false) does not merely leave meetingTypeId unmentioned: the schema disallows it.
QString listSchema(bool withMeetingType)
{
    QString text
        = QStringLiteral("{\n"
                         "  \"type\": \"object\",\n"
                         "  \"properties\": {\n"
                         "    \"limit\": { \"type\": \"integer\", \"minimum\": 1, \"maximum\": 20 },\n"
                         "    \"sort\": { \"type\": \"string\", \"enum\": [\"newest_first\", \"oldest_first\"] },\n");
    // The "sort" line above already ends in a comma and this one does too, so the JSON stays valid
    // whether or not the line goes in.
    if (withMeetingType)
        text += QStringLiteral("    \"meetingTypeId\": { \"type\": \"string\" },\n");
    text += QStringLiteral("    \"dateFrom\": { \"type\": \"string\", \"format\": \"date-time\" },\n"
                           "    \"dateTo\": { \"type\": \"string\", \"format\": \"date-time\" },\n"
                           "    \"includeSummary\": { \"type\": \"boolean\" }\n"
                           "  },\n"
                           "  \"additionalProperties\": false\n"
                           "}");
    return text;
}

// The marker %1 stands twice and arg fills both places: detailsSchema("meetingIds",
// "includeNotes") gives a property meetingIds and "required": ["meetingIds"], so the two cannot
// drift apart. The three flags stay optional.
QString detailsSchema(const QString& idsKey, const QString& textFlag)
{
    return QStringLiteral("{\n"
                          "  \"type\": \"object\",\n"
                          "  \"properties\": {\n"
                          "    \"%1\": {\n"
                          "      \"type\": \"array\",\n"
                          "      \"items\": { \"type\": \"string\", \"format\": \"uuid\" },\n"
                          "      \"minItems\": 1,\n"
                          "      \"maxItems\": 20\n"
                          "    },\n"
                          "    \"%2\": { \"type\": \"boolean\" },\n"
                          "    \"includeTranscript\": { \"type\": \"boolean\" },\n"
                          "    \"includeSpeakers\": { \"type\": \"boolean\" }\n"
                          "  },\n"
                          "  \"required\": [\"%1\"],\n"
                          "  \"additionalProperties\": false\n"
                          "}")
        .arg(idsKey, textFlag);
}

// Only query is required. The id list is an optional narrowing here, which is why it has no
// minItems as the details schema does.
QString searchSchema(const QString& idsKey)
{
    return QStringLiteral("{\n"
                          "  \"type\": \"object\",\n"
                          "  \"properties\": {\n"
                          "    \"query\": { \"type\": \"string\" },\n"
                          "    \"%1\": {\n"
                          "      \"type\": \"array\",\n"
                          "      \"items\": { \"type\": \"string\", \"format\": \"uuid\" },\n"
                          "      \"maxItems\": 20\n"
                          "    },\n"
                          "    \"limit\": { \"type\": \"integer\", \"minimum\": 1, \"maximum\": 20 }\n"
                          "  },\n"
                          "  \"required\": [\"query\"],\n"
                          "  \"additionalProperties\": false\n"
                          "}")
        .arg(idsKey);
}

// Needs only that Item has sourceReference(). The references follow the items' order, so an item
// present twice is cited twice, and an empty list gives none.
template <class Item>
QList<AssistantChatSourceReference> referencesOf(const QList<Item>& items)
{
    QList<AssistantChatSourceReference> references;
    references.reserve(items.size());
    for (const Item& item : items)
        references.append(item.sourceReference());
    return references;
}

// Decodes the arguments, awaits the operation, writes the result: the same for all six tools.
template <class Request, class Response>
QCoro::Task<ToolExecutionResult> runTool(AssistantChatWorkspaceDataSource* dataSource, AssistantChatScope scope,
    QString argumentsJSON,
    QCoro::Task<Response> (AssistantChatWorkspaceDataSource::*operation)(Request, AssistantChatScope))
{
    // Decoding comes first, so arguments that do not decode throw before the data source is
    // called.
    Request request = decodeToolArguments<Request>(argumentsJSON);
    QCoro::Task<Response> running = (dataSource->*operation)(std::move(request), scope);
    Response response = co_await std::move(running);
    // The references have to be taken here: the next step moves response into the background
    // closure, and its items could not be relied on after that.
    auto references = referencesOf(response.items);
    // A details result may carry whole meetings; it is written off the main thread, and moved there, not copied.
    QCoro::Task<QString> writing
        = runInBackground<QString>([response = std::move(response)] { return encodeToolResult(response); });
    QString contentJSON = co_await std::move(writing);
    co_return ToolExecutionResult{std::move(contentJSON), std::move(references)};
}

// Request and Response are deduced from the operation's type, so a call site names neither. The
// compiler does not compare the schema text with that Request: an argument added or renamed has to
// change in both.
template <class Request, class Response>
RegisteredTool makeTool(const QString& name, const QString& description, const QString& schemaName,
    const QString& schema, AssistantChatWorkspaceDataSource& dataSource, const AssistantChatScope& scope,
    QCoro::Task<Response> (AssistantChatWorkspaceDataSource::*operation)(Request, AssistantChatScope))
{
    // The closure keeps a plain pointer to the data source but its own copy of the scope, so the
    // caller's scope may end before the registry does.
    AssistantChatWorkspaceDataSource* source = &dataSource;
    return {DirectChatTool{name, description, StructuredOutputSpec{schemaName, schema, true}},
        [source, scope, operation](QString argumentsJSON) {
            // runTool takes its parameters by value, which puts them in its coroutine frame. A
            // reference to argumentsJSON would dangle once this closure returns with the task
            // still suspended.
            return runTool<Request, Response>(source, scope, std::move(argumentsJSON), operation);
        }};
}

} // namespace

QString listMeetingsSchema()
{
    return listSchema(true);
}
QString getMeetingDetailsSchema()
{
    return detailsSchema(QStringLiteral("meetingIds"), QStringLiteral("includeNotes"));
}
QString searchMeetingContentSchema()
{
    return searchSchema(QStringLiteral("meetingIds"));
}
QString listTranscriptsSchema()
{
    return listSchema(false);
}
QString getTranscriptDetailsSchema()
{
    return detailsSchema(QStringLiteral("transcriptIds"), QStringLiteral("includeProcessedText"));
}
QString searchTranscriptContentSchema()
{
    return searchSchema(QStringLiteral("transcriptIds"));
}

AssistantChatToolRegistry registeredTools(const AssistantChatScope& scope, AssistantChatWorkspaceDataSource& dataSource)
{
    using S = AssistantChatWorkspaceDataSource;
    AssistantChatToolRegistry registry;
    // The families exclude each other, and a family other than meetings takes the else branch. A
    // meeting tool called by name in a transcript scope is therefore not found and ends in
    // unknownToolJSON.
    if (scope.workspaceFamily == AssistantChatWorkspaceFamily::meetings) {
        registry.add(makeTool(QStringLiteral("listMeetings"),
            QStringLiteral("List the user's meetings by recency or date range. Use this for requests like 'last "
                           "five meetings' or 'meetings this week'."),
            QStringLiteral("list_meetings_args"), listMeetingsSchema(), dataSource, scope, &S::listMeetings));
        registry.add(makeTool(QStringLiteral("getMeetingDetails"),
            QStringLiteral("Fetch meeting notes, transcript text, or speakers for known meeting IDs."),
            QStringLiteral("get_meeting_details_args"), getMeetingDetailsSchema(), dataSource, scope,
            &S::getMeetingDetails));
        registry.add(makeTool(QStringLiteral("searchMeetingContent"),
            QStringLiteral(
                "Search within meeting content to answer factual questions about what was discussed or decided."),
            QStringLiteral("search_meeting_content_args"), searchMeetingContentSchema(), dataSource, scope,
            &S::searchMeetingContent));
    } else {
        registry.add(makeTool(QStringLiteral("listTranscripts"),
            QStringLiteral("List transcripts by recency or date range within the current transcript scope."),
            QStringLiteral("list_transcripts_args"), listTranscriptsSchema(), dataSource, scope, &S::listTranscripts));
        registry.add(makeTool(QStringLiteral("getTranscriptDetails"),
            QStringLiteral("Fetch processed text, transcript text, or speakers for known transcript IDs."),
            QStringLiteral("get_transcript_details_args"), getTranscriptDetailsSchema(), dataSource, scope,
            &S::getTranscriptDetails));
        registry.add(makeTool(QStringLiteral("searchTranscriptContent"),
            QStringLiteral("Search within transcript content to answer factual questions grounded in the current "
                           "transcript scope."),
            QStringLiteral("search_transcript_content_args"), searchTranscriptContentSchema(), dataSource, scope,
            &S::searchTranscriptContent));
    }
    return registry;
}

// An ordinary tool answer rather than an exception, so the conversation can go on. A call of
// listMeetings in a transcript scope gives the error "Unknown tool", the tool "listMeetings" and
// the label of that scope.
QString unknownToolJSON(const QString& toolName, const AssistantChatScope& scope)
{
    const QJsonObject object{{QStringLiteral("error"), QStringLiteral("Unknown tool")},
        {QStringLiteral("tool"), toolName}, {QStringLiteral("scope"), scope.scopeLabel()}};
    return writeToolResultJSON(object);
}

QCoro::Task<ToolExecutionResult> executeToolCall(
    DirectToolCall call, const AssistantChatToolRegistry& tools, AssistantChatScope scope)
{
    const RegisteredTool* tool = tools.find(call.name);
    if (!tool)
        co_return ToolExecutionResult{unknownToolJSON(call.name, scope), {}};
    // The tool points into the caller's registry, which has to live until execute has returned its
    // task. From then on the running call uses the copies held by runTool.
    QCoro::Task<ToolExecutionResult> running = tool->execute(call.argumentsJSON);
    co_return co_await std::move(running);
}

} // namespace AssistantChatTools

} // namespace orvix
