#pragma once

#include <string>
#include <string_view>

// Whether a folder picked with the browse of Settings > Folder can become the output folder.
// false with a message for the dialog's box: the dialog then keeps the folder it showed, since
// a path cut to fit would name another folder.
bool CheckPickedFolder(std::string_view strFolder, std::string& strMessage);
