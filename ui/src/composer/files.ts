// A file made ready for a command: its bytes as standard base64, its name in NFC and its type.
import { errorText } from "../bridge/bridge";
import { fill } from "../texts/format";
import { composerTexts as T } from "../texts/composer";

export interface PreparedFile {
  name: string;
  mimeType: string;
  data: string;
}

function reason(error: unknown): string {
  if (error instanceof DOMException || error instanceof Error) return error.message;
  return error === undefined || error === null ? "" : errorText(error);
}

// The browser encodes the bytes off the main thread: the window never waits on a large file.
function readAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error ?? undefined);
    reader.onload = () => {
      const url = String(reader.result ?? "");
      const comma = url.indexOf(",");
      resolve(comma < 0 ? "" : url.slice(comma + 1));
    };
    reader.readAsDataURL(file);
  });
}

export async function prepareFile(file: File): Promise<PreparedFile> {
  const name = file.name.normalize("NFC");
  let data: string;
  try {
    data = await readAsBase64(file);
  } catch (error) {
    const why = reason(error);
    throw { code: "attachment_read", message: fill(T.readFailed, { name }) + (why ? ` : ${why}` : "") };
  }
  return { name, mimeType: file.type !== "" ? file.type : "application/octet-stream", data };
}
