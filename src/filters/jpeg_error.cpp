/*
 * Makes a fatal libjpeg error jump back to the point saved in the manager, and keeps the library
 * from printing messages.
 */
#include "filters/jpeg_error.h"

void PdfJpegErrorExit(j_common_ptr codec)
{
    codec->err->output_message(codec);
    std::longjmp(reinterpret_cast<TPdfJpegErrorManager*>(codec->err)->jump, 1);
}

jpeg_error_mgr* PdfJpegInitErrorManager(TPdfJpegErrorManager& manager)
{
    jpeg_std_error(&manager.library);
    manager.library.error_exit = PdfJpegErrorExit;
    manager.library.output_message = [](j_common_ptr) {};
    return &manager.library;
}
