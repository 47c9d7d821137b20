#include "views/export/export_picture.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace kv::views {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the setjmp of the call that started the work.
// No C++ object with a destructor may live between the two.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings (corrupt data that still decodes) are no reason to refuse.
void JpegQuiet(j_common_ptr, int) {}

void InitError(JpegError& error) {
  jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegErrorExit;
  error.pub.emit_message = JpegQuiet;
  error.message[0] = 0;
}

// Reads the headers of a JPEG up to its first scan. False, with the
// library's message, when they do not read; `scanStart` is the offset at
// which the compressed data begins.
bool ReadJpegHeaders(const uint8_t* data, size_t size, JpegError& error, size_t& scanStart) {
  jpeg_decompress_struct info;
  InitError(error);
  info.err = &error.pub;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<uint8_t*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  scanStart = size - info.src->bytes_in_buffer;
  jpeg_destroy_decompress(&info);
  return true;
}

// The compressed data never holds the end-of-image marker (a 0xFF there is
// always followed by 0x00 or a restart marker), so finding it after the
// first scan means the picture was not cut short. Cameras may add bytes
// after it, so it is searched from the end rather than expected there.
bool HasEndOfImage(const uint8_t* data, size_t size, size_t scanStart) {
  for (size_t i = size; i-- > scanStart + 1;)
    if (data[i - 1] == 0xFF && data[i] == 0xD9) return true;
  return false;
}

// Compresses 8-bit RGB rows to JPEG; false with the message on failure.
bool EncodeJpeg(const QImage& rgb, std::vector<uint8_t>& out, JpegError& error) {
  jpeg_compress_struct info;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  InitError(error);
  info.err = &error.pub;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(rgb.width());
  info.image_height = JDIMENSION(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

bool LooksLikeJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

}  // namespace

ExportPicture PictureAsJpeg(std::vector<uint8_t> stored) {
  ExportPicture picture;
  JpegError error;
  if (LooksLikeJpeg(stored)) {
    size_t scanStart = 0;
    if (!ReadJpegHeaders(stored.data(), stored.size(), error, scanStart)) {
      picture.error = error.message;
    } else if (!HasEndOfImage(stored.data(), stored.size(), scanStart)) {
      picture.error = "Premature end of JPEG file";
    } else {
      picture.jpeg = std::move(stored);
    }
    return picture;
  }
  if (stored.empty()) {
    picture.error = "Empty picture";
    return picture;
  }
  // Another image format: decoded by Qt's readers, encoded here.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(stored.data()),
                                             qsizetype(stored.size()));
  QBuffer device(&bytes);
  QImageReader reader(&device);
  QImage image = reader.read();
  if (image.isNull()) {
    picture.error = reader.errorString().toStdString();
    return picture;
  }
  QImage rgb(image.size(), QImage::Format_RGB888);
  rgb.fill(Qt::white);  // transparent parts show white, as on a page
  {
    QPainter painter(&rgb);
    painter.drawImage(0, 0, image);
  }
  if (!EncodeJpeg(rgb, picture.jpeg, error)) picture.error = error.message;
  return picture;
}

}  // namespace kv::views
