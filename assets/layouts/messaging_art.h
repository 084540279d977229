#pragma once
// Pictures of the chat, short message and file transfer windows that the
// shared painter does not have.

#include <QImage>
#include <string>

// The fill of the transfer progress bars; false for a picture not ours.
bool PaintMessagingPicture(const std::string& art, int width, int height, QImage* out);

enum class Face;

// Small text buttons of these windows ("msg_btn_..." pictures, one name per
// size): the secondary button's look at any size, with a checked face for
// the toggles. False for a picture not ours.
bool PaintMessagingButton(const std::string& art, Face face, const QImage& base, QImage* out);
