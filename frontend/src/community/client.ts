// The page's HTTP client for the community web API. The page calls the
// service itself, not through the back end. Every answer is an envelope
// {code, msg, data}; the success rule lives here, once.

/**
 * The community API's base address; endpoint paths begin with "/v1/qv/". Its
 * origin is a build setting (see launcher-build.ts).
 */
export const apiBaseUrl = `${__QHV_COMMUNITY_API_ORIGIN__}/api`;

export type HeaderMap = Record<string, string>;

export interface ApiRequestOptions {
  method?: string;
  headers?: HeaderMap;
  body?: string;
}

type Envelope = Record<string, unknown>;

function isEnvelope(body: unknown): body is Envelope {
  return typeof body === 'object' && body !== null && !Array.isArray(body);
}

/** The envelope's failure text, or null when its code is accepted. */
export function envelopeFailure(body: unknown): string | null {
  if (!isEnvelope(body) || !('code' in body)) return null;
  const code = body.code;
  if (code === '0000' || code === 0) return null;
  const msg = body.msg;
  return typeof msg === 'string' && msg !== '' ? msg : `业务错误 ${String(code)}`;
}

function dataOrBody(body: unknown): unknown {
  return isEnvelope(body) && 'data' in body ? body.data : body;
}

function dataUnlessEmpty(body: unknown): unknown {
  return isEnvelope(body) && body.data !== undefined && body.data !== null ? body.data : body;
}

/** The longest one request may take, from sending it to the end of its body. */
export const kRequestTimeoutMs = 15_000;

interface Exchange {
  res: Response;
  text: string;
}

/** Sends the request and reads its whole body, within kRequestTimeoutMs. */
async function send(path: string, init: RequestInit): Promise<Exchange> {
  const controller = new AbortController();
  const timer = setTimeout(() => {
    controller.abort();
  }, kRequestTimeoutMs);
  try {
    const res = await fetch(`${apiBaseUrl}${path}`, { ...init, signal: controller.signal });
    return { res, text: await res.text() };
  } catch (err) {
    if (controller.signal.aborted) throw new Error(`请求超时（${kRequestTimeoutMs / 1000} 秒）`, { cause: err });
    throw new Error(err instanceof Error ? err.message : String(err), { cause: err });
  } finally {
    clearTimeout(timer);
  }
}

function readJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch (err) {
    throw new Error(err instanceof Error ? err.message : String(err), { cause: err });
  }
}

/** Status 2xx, then the body as JSON, then an accepted envelope code. */
async function getChecked(path: string, headers?: HeaderMap): Promise<unknown> {
  const { res, text } = await send(path, { method: 'GET', ...(headers ? { headers } : {}) });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const body = readJson(text);
  const failure = envelopeFailure(body);
  if (failure !== null) throw new Error(failure);
  return body;
}

/** GET: the envelope's `data` when it has one (even null), else the whole body. */
export async function apiGetData<T = unknown>(path: string, headers?: HeaderMap): Promise<T> {
  return dataOrBody(await getChecked(path, headers)) as T;
}

/** GET: the whole envelope, for answers that carry `total` or `summary`. */
export async function apiGetEnvelope<T = unknown>(path: string, headers?: HeaderMap): Promise<T> {
  return (await getChecked(path, headers)) as T;
}

/**
 * POST without a body. The envelope's code is checked too: a refused action
 * answered with status 200 must not be reported as done.
 */
export async function apiPost<T = unknown>(path: string, headers?: HeaderMap): Promise<T> {
  const { res, text } = await send(path, { method: 'POST', ...(headers ? { headers } : {}) });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const body = readJson(text);
  const failure = envelopeFailure(body);
  if (failure !== null) throw new Error(failure);
  return dataUnlessEmpty(body) as T;
}

/** Any method. An empty or non-JSON body counts as null (a 204 DELETE succeeds). */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const init: RequestInit = { method: options.method ?? 'GET' };
  if (options.headers) init.headers = options.headers;
  if (options.body !== undefined) init.body = options.body;
  const { res, text } = await send(path, init);
  let body: unknown;
  try {
    body = JSON.parse(text) as unknown;
  } catch {
    body = null;
  }
  const msg = isEnvelope(body) && typeof body.msg === 'string' && body.msg !== '' ? body.msg : null;
  if (!res.ok || envelopeFailure(body) !== null) throw new Error(msg ?? `HTTP ${res.status}`);
  return dataOrBody(body) as T;
}

/** "?a=1&b=2" from the entries in order, leaving out undefined values; "" when none is left. */
export function buildQuery(values: Record<string, unknown>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) {
    if (value === undefined) continue;
    params.append(key, String(value));
  }
  const text = params.toString();
  return text === '' ? '' : `?${text}`;
}

/**
 * One path segment from an id or a name, percent-encoded so that a value can
 * never add segments or a query. The dot segments are refused outright: they
 * pass encoding unchanged and the URL parser would resolve them.
 */
export function pathSegment(value: string | number): string {
  const text = String(value);
  if (text === '' || text === '.' || text === '..') throw new Error(`无效的路径参数：${text}`);
  return encodeURIComponent(text);
}
