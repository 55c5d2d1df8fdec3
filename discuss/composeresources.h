// Texts and dialog templates of the compose windows, the pickers and the
// spelling session.
#pragma once

#include "platform/base/wintypes.h"

// Templates.
constexpr UINT kComposeTemplateId = 122, kAttachPageId = 121, kSpellPageId = 1010, kPickerPageId = 1011,
               kOriginalPageId = 1013, kOptionsPageId = 10000, kFyiDialogId = 10005, kAddParticipantsId = 1105;

// Controls of the compose window.
constexpr UINT kIdMessageEdit = 104, kIdSubjectEdit = 108, kIdSubjectLabel = 2025, kIdSubjectCaption = 2026,
               kIdMarkBox = 2071, kIdComposeHelp = 57669;
// Attachments page.
constexpr UINT kIdAttach = 106, kIdView = 105, kIdRemove = 108, kIdFileList = 121;
// Spelling page.
constexpr UINT kIdMisspelled = 2015, kIdSuggestions = 2016, kIdCorrect = 2036, kIdCorrectAll = 2037,
               kIdAddWord = 2038;
// Options page.
constexpr UINT kIdAnonymous = 2025, kIdBulletin = 2075, kIdAcceptReplies = 2073;
// Original message page.
constexpr UINT kIdOriginalText = 106, kIdAuthor = 2072, kIdInfo = 2052;
// Picker page.
constexpr UINT kIdNameEdit = 2040, kIdGroupCombo = 2041, kIdDirectory = 2042, kIdAddChosen = 2127,
               kIdChosenList = 2077, kIdPickerCaption = 2128, kIdComment = 2078, kIdParticipantsNote = 2125;

// Texts.
// kStrPostTooLong has an id of its own: 1162 is the section dialog's bad-character message, and
// the string table holds one text per id.
constexpr UINT kStrCancelCompose = 90, kStrParticipantsCaption = 115, kStrFileTooBig = 118, kStrReplyTabs = 119,
               kStrReplyTitle = 120, kStrSubjectCaption = 121, kStrSubjectTabs = 122, kStrAllFiles = 124,
               kStrAttachTitle = 127, kStrParticipantTabs = 141, kStrInFolder = 144, kStrInDocument = 145,
               kStrNeedSubject = 1037, kStrNeedText = 1038, kStrTooManyFiles = 1073, kStrLostCompose = 1079,
               kStrNoUserInfo = 1096, kStrNotYourself = 1101, kStrAttachment = 1109, kStrAttachments = 1110,
               kStrNameAdded = 1159, kStrPostTooLong = 1166, kStrNoRecipients = 148,
               kStrReplicatedParticipant = 1158, kStrFyiItemDeleted = 1161, kStrListStillComing = 1167;
// A post the server has not yet answered: giving it up, and closing over it.
constexpr UINT kStrGiveUpPost = 1194, kStrPostUnderWay = 1195;
// A post given up on that the server stored after all.
constexpr UINT kStrStoredAfterAll = 1247, kStrStoredFilesNotSent = 1248, kStrStoredFilesFailed = 1249;
constexpr UINT kStrBadSpellLanguage = 1278, kStrSpellMemory = 1279, kStrSpellHeader = 1280, kStrSpellOpen = 1281,
               kStrSpellRead = 1282, kStrSpellSeek = 1283, kStrSpellInit = 1284, kStrDictErrorHead = 1286,
               kStrSpellerFailed = 1307;

// Adds them once; later calls do nothing.
void addComposeResources();
