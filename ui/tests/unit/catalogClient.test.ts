import { describe, expect, it, vi } from 'vitest';
import { createCatalogClient, readAnswer, type CatalogMode, type ProxiedAnswer } from '../../src/catalog/client';
import { demoAnswer } from '../../src/catalog/demoCatalog';
import { discoverSchema, modDetailSchema, modPageSchema } from '../../src/catalog/records';
import { IpcError } from '../../src/ipc/errors';

const API = 'https://api.quorvel.example';
const ok = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

function setup(mode: CatalogMode, proxy: (path: string) => Promise<ProxiedAnswer>, fetchImpl?: (url: string) => Promise<Response>) {
  const proxySpy = vi.fn(proxy);
  const fetchSpy = vi.fn(async (input: RequestInfo | URL) => (fetchImpl ? fetchImpl(String(input)) : ok({ from: 'fetch' })));
  const client = createCatalogClient({ mode, apiOrigin: API, proxy: proxySpy, fetch: fetchSpy as unknown as typeof fetch, demo: demoAnswer });
  return { client, proxySpy, fetchSpy };
}

describe('catalogue client', () => {
  it('with the real backend asks catalog_get for the path and its query and rebuilds the answer', async () => {
    const { client, proxySpy, fetchSpy } = setup('proxy', async () => ({ status: 200, contentType: 'application/json', body: '{"items":[]}' }));
    const answer = await client.get('/v1/mods?sort=popular&page=2');
    expect(proxySpy).toHaveBeenCalledWith('/v1/mods?sort=popular&page=2');
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(answer.status).toBe(200);
    expect(answer.headers.get('content-type')).toBe('application/json');
    expect(await answer.json()).toEqual({ items: [] });
  });

  it.each([
    [204, 'ignored'],
    [304, 'ignored'],
    [404, '{"title":"Not Found","status":404}'],
  ])('a proxied %i keeps its status; 204 and 304 lose their body', async (status, body) => {
    const { client } = setup('proxy', async () => ({ status, body }));
    const answer = await client.get('/v1/stats');
    expect(answer.status).toBe(status);
    if (status !== 404) expect(answer.headers.get('content-type')).toBeNull();
    expect(await answer.text()).toBe(status === 404 ? body : '');
  });

  it('falls back to one direct request when the command fails, but never retries an abort', async () => {
    const failing = setup('proxy', async () => Promise.reject(new IpcError('INTERNAL', 'no backend')));
    const answer = await failing.client.get('/v1/discover');
    expect(failing.fetchSpy).toHaveBeenCalledTimes(1);
    expect(failing.fetchSpy.mock.calls[0]![0]).toBe(`${API}/v1/discover`);
    expect(await answer.json()).toEqual({ from: 'fetch' });

    const controller = new AbortController();
    const aborted = setup('proxy', async () => {
      controller.abort();
      throw new DOMException('aborted', 'AbortError');
    });
    await expect(aborted.client.get('/v1/discover', controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
    expect(aborted.fetchSpy).not.toHaveBeenCalled();

    const before = setup('proxy', async () => ({ status: 200, body: '{}' }));
    await expect(before.client.get('/v1/discover', AbortSignal.abort())).rejects.toMatchObject({ name: 'AbortError' });
    expect(before.proxySpy).not.toHaveBeenCalled();
  });

  it('offline, when the direct request fails too, the command\'s error is the one the page gets', async () => {
    const offline = new IpcError('OFFLINE', 'You appear to be offline: connection refused for url (http://127.0.0.1:9/v1/discover)');
    const { client, fetchSpy } = setup(
      'proxy',
      async () => Promise.reject(offline),
      async () => Promise.reject(new TypeError('Load failed')),
    );
    await expect(client.get('/v1/discover')).rejects.toBe(offline);
    expect(fetchSpy).toHaveBeenCalledTimes(1);
  });

  it('in a browser preview reads directly and moves to catalog_get after a sign_in_required 401', async () => {
    let calls = 0;
    const { client, proxySpy, fetchSpy } = setup(
      'direct',
      async () => ({ status: 200, contentType: 'application/json', body: '{"via":"proxy"}' }),
      async (url) => (calls++, url.includes('/v1/users/') ? ok({ code: 'sign_in_required', title: 'Sign in', status: 401 }, 401) : ok({ via: 'fetch' })),
    );
    expect(await (await client.get('/v1/mods?page=1')).json()).toEqual({ via: 'fetch' });
    expect(proxySpy).not.toHaveBeenCalled();
    expect(await (await client.get('/v1/users/mara')).json()).toEqual({ via: 'proxy' });
    expect(await (await client.get('/v1/users/kai')).json()).toEqual({ via: 'proxy' });
    expect(fetchSpy).toHaveBeenCalledTimes(2);
    expect(calls).toBe(2);
    // A 401 of another kind is an answer like any other.
    const other = setup('direct', async () => ({ status: 200, body: '{}' }), async () => ok({ code: 'expired' }, 401));
    expect((await other.client.get('/v1/stats')).status).toBe(401);
    expect(other.proxySpy).not.toHaveBeenCalled();
  });

  it('in the demo answers from the data set and sends no request at all', async () => {
    const realFetch = vi.spyOn(globalThis, 'fetch');
    const { client, proxySpy, fetchSpy } = setup('demo', async () => ({ status: 500, body: '' }));
    const discover = await readAnswer(await client.get('/v1/discover'), discoverSchema);
    expect(discover.shelves.map((s) => s.id)).toEqual(['featured', 'popular', 'new', 'top-rated']);
    const page = await readAnswer(await client.get('/v1/mods?sort=popular&page=2'), modPageSchema);
    expect(page).toMatchObject({ page: 2, total: 26 });
    const mod = await readAnswer(await client.get('/v1/mods/qorvstudio/enhanced-vice-city-lighting'), modDetailSchema);
    expect(mod.author).toMatchObject({ displayName: 'Qorv Studio', verified: true });
    expect(mod.thumbnail?.url).toBe('art:sunset-palms');
    await expect(readAnswer(await client.get('/v1/mods/no/such'), modDetailSchema)).rejects.toMatchObject({ code: 'NOT_FOUND' });
    expect(proxySpy).not.toHaveBeenCalled();
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(realFetch).not.toHaveBeenCalled();
  });

  it('refuses paths outside /v1/ and reads answers tolerantly', async () => {
    const { client } = setup('proxy', async () => ({ status: 200, body: '{}' }));
    await expect(client.get('https://evil.example/v1/mods')).rejects.toMatchObject({ code: 'VALIDATION' });
    const extra = ok({ items: [{ ref: { owner: 'a', slug: 'b' }, name: 'B', unknownKey: [1] }], future: true });
    expect((await readAnswer(extra, modPageSchema)).items[0]!.ref).toBe('a/b');
    await expect(readAnswer(ok({ shelves: 'nope' }), discoverSchema)).rejects.toMatchObject({ code: 'API_ERROR' });
    await expect(readAnswer(ok({ title: 'Forbidden', status: 403, detail: 'Private' }, 403), discoverSchema)).rejects.toMatchObject({
      code: 'PERMISSION_DENIED',
      message: 'Forbidden (403): Private',
    });
  });
});
