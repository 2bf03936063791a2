// The first page of a PDF signature drawn into a canvas. Its own chunk, loaded only when a PDF
// is chosen; the worker is one of the app's own assets, and the library neither evaluates text
// as code nor fetches fonts, so the page's content policy holds.
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { signatureTexts as T } from "../../texts/accounts";
import { SignatureError, pdfScale, pdfSurface } from "./signature";

GlobalWorkerOptions.workerSrc = workerUrl;

export async function renderFirstPage(data: Uint8Array): Promise<HTMLCanvasElement> {
  const task = getDocument({
    data,
    isEvalSupported: false,
    useSystemFonts: true,
    useWasm: false,
    useWorkerFetch: false,
    enableXfa: false,
  });
  try {
    const document_ = await task.promise;
    const page = await document_.getPage(1);
    const base = page.getViewport({ scale: 1 });
    const scale = pdfScale(base.width, base.height);
    const size = pdfSurface(base.width, base.height, scale);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) throw new SignatureError(T.pdfNotRendered);
    await page.render({
      canvas,
      canvasContext: context,
      viewport: page.getViewport({ scale }),
      background: "rgba(0, 0, 0, 0)",
    }).promise;
    return canvas;
  } catch (error) {
    // The library's own texts are English and technical; the user reads one French sentence.
    if (error instanceof SignatureError) throw error;
    throw new SignatureError(T.pdfNotRendered);
  } finally {
    await task.destroy();
  }
}
