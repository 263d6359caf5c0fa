import type { z } from 'zod';
import { IpcError } from '../ipc/errors';
import { problemSchema } from './records';

/** How catalogue reads travel: the native proxy first, the page's own request first, or the demo data set. */
export type CatalogMode = 'proxy' | 'direct' | 'demo';

/** The catalogue's answer as the native proxy hands it over. */
export interface ProxiedAnswer {
  status: number;
  contentType?: string | null;
  body: string;
}

export interface CatalogClientDeps {
  mode: CatalogMode;
  /** The web API's origin, e.g. https://api.quorvel.example. */
  apiOrigin: string;
  /** `catalog_get` of the native side. */
  proxy: (path: string) => Promise<ProxiedAnswer>;
  /** The page's own request. */
  fetch: typeof fetch;
  /** Answers from the demo data set, for the demo and the mock. */
  demo: (path: string) => Response;
}

export interface CatalogClient {
  readonly mode: CatalogMode;
  /** One catalogue read: a path under /v1/ with its query. Any status comes back as an answer. */
  get(path: string, signal?: AbortSignal): Promise<Response>;
}

const abortError = () => new DOMException('The catalogue request was aborted.', 'AbortError');
const isAbort = (e: unknown) => e instanceof DOMException && e.name === 'AbortError';

/** An HTTP answer rebuilt from the proxy's reply: 204 and 304 carry no body. */
export function rebuildAnswer(reply: ProxiedAnswer): Response {
  const { status } = reply;
  // An answer can only be built with a status from 200 to 599 (any other makes the constructor
  // throw a RangeError): another status is the platform's error, named.
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new IpcError('API_ERROR', `The platform returned an unusable status (${status}).`);
  }
  const headers = new Headers();
  if (reply.contentType) headers.set('content-type', reply.contentType);
  const bodyless = status === 204 || status === 304;
  return new Response(bodyless ? null : reply.body, { status, headers });
}

async function isSignInRequired(answer: Response): Promise<boolean> {
  if (answer.status !== 401) return false;
  try {
    const body = (await answer.clone().json()) as unknown;
    return typeof body === 'object' && body !== null && (body as { code?: unknown }).code === 'sign_in_required';
  } catch {
    return false;
  }
}

/** Checks that a path is one the catalogue client may read: /v1/... on the API's own origin. */
export function catalogPath(path: string): string {
  if (!path.startsWith('/v1/')) throw new IpcError('VALIDATION', `${path} isn't a catalog path.`);
  return path;
}

/** One client for every catalogue read of the pages. */
export function createCatalogClient(deps: CatalogClientDeps): CatalogClient {
  // In a browser preview, a sign-in-only answer moves that kind of request to the proxy for good.
  const proxied = new Set<string>();
  const kindOf = (path: string) => path.split('?')[0]!.split('/').slice(0, 3).join('/');
  const direct = (path: string, signal?: AbortSignal) =>
    deps.fetch(deps.apiOrigin + path, { method: 'GET', credentials: 'omit', ...(signal ? { signal } : {}) });
  const viaProxy = async (path: string, signal?: AbortSignal) => {
    const reply = await deps.proxy(path);
    if (signal?.aborted) throw abortError();
    return rebuildAnswer(reply);
  };

  return {
    mode: deps.mode,
    async get(rawPath, signal) {
      const path = catalogPath(rawPath);
      if (signal?.aborted) throw abortError();
      switch (deps.mode) {
        case 'demo':
          return deps.demo(path);
        case 'proxy':
          try {
            return await viaProxy(path, signal);
          } catch (e) {
            if (isAbort(e) || signal?.aborted) throw abortError();
            // When the page's own request fails too, the native side's error says what happened
            // ("offline"); the web view's own text ("Load failed") says nothing.
            try {
              return await direct(path, signal);
            } catch (second) {
              if (isAbort(second) || signal?.aborted) throw abortError();
              throw e;
            }
          }
        case 'direct': {
          const kind = kindOf(path);
          if (proxied.has(kind)) return viaProxy(path, signal);
          const answer = await direct(path, signal);
          if (!(await isSignInRequired(answer))) return answer;
          const again = await viaProxy(path, signal);
          proxied.add(kind);
          return again;
        }
      }
    },
  };
}

/** The error a failed catalogue answer shows: the service's problem text where it sent one. */
export async function answerError(answer: Response): Promise<IpcError> {
  let message = `HTTP ${answer.status}`;
  let code: string | null | undefined;
  try {
    const problem = problemSchema.safeParse(await answer.json());
    if (problem.success) {
      code = problem.data.code;
      const title = problem.data.title ?? problem.data.message;
      if (title) message = problem.data.detail ? `${title} (${answer.status}): ${problem.data.detail}` : `${title} (${answer.status})`;
    }
  } catch {
    // A body that is no JSON keeps the plain status text.
  }
  const details = { status: answer.status, ...(code ? { code } : {}) };
  if (answer.status === 404) return new IpcError('NOT_FOUND', message, details);
  if (answer.status === 401) return new IpcError('NOT_SIGNED_IN', message, details);
  if (answer.status === 403) return new IpcError('PERMISSION_DENIED', message, details);
  return new IpcError('API_ERROR', message, details);
}

/** Reads one catalogue answer into its record; a failed status or a body of another form is an error. */
export async function readAnswer<T>(answer: Response, schema: z.ZodType<T>): Promise<T> {
  if (!answer.ok) throw await answerError(answer);
  let body: unknown;
  try {
    body = await answer.json();
  } catch {
    throw new IpcError('API_ERROR', 'The catalogue sent an answer that is not JSON.');
  }
  const read = schema.safeParse(body);
  if (read.success) return read.data;
  const issue = read.error.issues[0];
  const where = issue && issue.path.length ? `${issue.path.join('.')}: ` : '';
  throw new IpcError('API_ERROR', `The catalogue sent an answer of another form (${where}${issue?.message ?? 'invalid'}).`);
}
