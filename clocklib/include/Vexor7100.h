/* Vexor7100: drives the VX7100 time clock over its UDP protocol.
 *
 * Every function opens one session with one clock, runs one command and
 * closes the session; nothing is kept between calls. Texts are NUL-terminated
 * 8-bit strings, only read; the library keeps no pointer after it returns.
 * Text outputs are caller buffers of at least 512 bytes; any output pointer
 * may be NULL.
 *
 * The three leading arguments of every function: the clock's dotted IPv4
 * address, its access key as decimal digits ("0" for none) and its UDP port
 * as decimal digits ("0" for the default port 4370).
 *
 * Result codes:
 *    1  success
 *   -1  no session (the clock did not answer the session request, or refused it)
 *   -2  the operation failed (refused by the clock, or the exchange broke off)
 *   -3  a directory argument does not name an existing path
 *   -4  an output file could not be created or written completely (open,
 *       write, flush or close failed, for instance on a full disk)
 *   -5  invalid argument: missing, empty, too long, or refused by the
 *       command's checks; nothing is sent to the clock
 *   -6  the command ran but the clock did not acknowledge the session close
 *  -10  unexpected failure, also a clock answer that cannot be right (records
 *       out of order, a short batch, an export that does not advance or
 *       passes the cap of 10,000,000 records)
 *
 * Concurrent calls, from any threads and against the same or different
 * clocks, are safe: the library keeps no global mutable state. They share
 * only files: each reads Vexor7100.ini, and each appends to the day's log,
 * whose lines are written whole.
 */
#ifndef VEXOR7100_H
#define VEXOR7100_H

#if defined(_WIN32)
#define VX7100_CALL __cdecl
#if defined(VEXOR7100_BUILDING)
#define VX7100_API __declspec(dllexport)
#else
#define VX7100_API __declspec(dllimport)
#endif
#else
#define VX7100_CALL
#if defined(VEXOR7100_BUILDING)
#define VX7100_API __attribute__((visibility("default")))
#else
#define VX7100_API
#endif
#endif

#define VX7100_OK 1
#define VX7100_ERRO_SESSAO (-1)
#define VX7100_ERRO_OPERACAO (-2)
#define VX7100_ERRO_DIRETORIO (-3)
#define VX7100_ERRO_ARQUIVO (-4)
#define VX7100_ERRO_ARGUMENTO (-5)
#define VX7100_ERRO_DESCONEXAO (-6)
#define VX7100_ERRO_INESPERADO (-10)

/* Smallest size of a text output buffer. */
#define VX7100_TAMANHO_TEXTO 512

#ifdef __cplusplus
extern "C" {
#endif

/* Network settings and access key. */
VX7100_API int VX7100_CALL VX7100_ConfigurarEnderecoIP(const char* ip, const char* chave,
                                                       const char* porta, const char* novo_ip);
VX7100_API int VX7100_CALL VX7100_ConfigurarGateWay(const char* ip, const char* chave,
                                                    const char* porta, const char* gateway);
VX7100_API int VX7100_CALL VX7100_ConfigurarMascaraRede(const char* ip, const char* chave,
                                                        const char* porta, const char* mascara);
/* data_hora: "YYYYMMDDhhmmss"; NULL or "" uses the computer's local time. */
VX7100_API int VX7100_CALL VX7100_ConfigurarDataHoraEquipamento(const char* ip, const char* chave,
                                                                const char* porta,
                                                                const char* data_hora);
VX7100_API int VX7100_CALL VX7100_ConfigurarComunicacaoComSenha(const char* ip, const char* chave,
                                                                const char* porta,
                                                                const char* nova_chave);
/* tipo_documento: "0" for CNPJ, anything else for CPF; cei may be NULL. */
VX7100_API int VX7100_CALL VX7100_ConfigurarEmpregador(const char* ip, const char* chave,
                                                       const char* porta, const char* nome,
                                                       const char* tipo_documento,
                                                       const char* documento, const char* cei,
                                                       const char* endereco);
VX7100_API int VX7100_CALL VX7100_RevogarPrivilegiosAdministrativos(const char* ip,
                                                                    const char* chave,
                                                                    const char* porta);

/* Identity texts. */
VX7100_API int VX7100_CALL VX7100_RecuperarDadosEmpregador(const char* ip, const char* chave,
                                                           const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarModeloEquipamento(const char* ip, const char* chave,
                                                             const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroSerie(const char* ip, const char* chave,
                                                       const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarMacAddress(const char* ip, const char* chave,
                                                      const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarVersaoFirmware(const char* ip, const char* chave,
                                                          const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarEnderecoIP(const char* ip, const char* chave,
                                                      const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarGateWay(const char* ip, const char* chave,
                                                   const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarDataHoraEquipamento(const char* ip, const char* chave,
                                                               const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarStatusEquipamento(const char* ip, const char* chave,
                                                             const char* porta, char* texto);
VX7100_API int VX7100_CALL VX7100_RecuperarDadosFabricante(const char* ip, const char* chave,
                                                           const char* porta, char* texto);

/* Counters and capacities. */
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroEmpregadosCadastrados(const char* ip,
                                                                       const char* chave,
                                                                       const char* porta,
                                                                       int* quantidade);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroAdministradoresCadastrados(const char* ip,
                                                                            const char* chave,
                                                                            const char* porta,
                                                                            int* quantidade);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroDigitaisCadastradas(const char* ip,
                                                                     const char* chave,
                                                                     const char* porta,
                                                                     int* quantidade);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroSenhasCadastradas(const char* ip,
                                                                   const char* chave,
                                                                   const char* porta,
                                                                   int* quantidade);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroMaxUsuarios(const char* ip, const char* chave,
                                                             const char* porta, int* quantidade);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroMaxRegistrosMRP(const char* ip,
                                                                 const char* chave,
                                                                 const char* porta,
                                                                 int* quantidade);
VX7100_API int VX7100_CALL VX7100_RecuperarNumeroMaxDigitais(const char* ip, const char* chave,
                                                             const char* porta, int* quantidade);

/* Employees. senha, cartao and cpf may be NULL; tipo_usuario "0" is an
 * ordinary employee, anything else an administrator. */
VX7100_API int VX7100_CALL VX7100_CadastrarEmpregado(const char* ip, const char* chave,
                                                     const char* porta, const char* nome,
                                                     const char* senha, const char* cartao,
                                                     const char* pis, const char* cpf,
                                                     const char* tipo_usuario);
VX7100_API int VX7100_CALL VX7100_AlterarDadosEmpregado(const char* ip, const char* chave,
                                                        const char* porta, const char* nome,
                                                        const char* senha, const char* cartao,
                                                        const char* pis, const char* cpf,
                                                        const char* tipo_usuario);
VX7100_API int VX7100_CALL VX7100_ExcluirEmpregado(const char* ip, const char* chave,
                                                   const char* porta, const char* pis);
/* Writes the employee list file into diretorio. */
VX7100_API int VX7100_CALL VX7100_ListarEmpregadosCadastrados(const char* ip, const char* chave,
                                                              const char* porta,
                                                              const char* diretorio);

/* Fingerprint templates; dedo is the finger index 0 to 9. */
VX7100_API int VX7100_CALL VX7100_CadastrarDigitaisEmpregado(const char* ip, const char* chave,
                                                             const char* porta, const char* pis,
                                                             int dedo, const char* digital);
VX7100_API int VX7100_CALL VX7100_ExcluirDigitaisEmpregado(const char* ip, const char* chave,
                                                           const char* porta, const char* pis);
VX7100_API int VX7100_CALL VX7100_ListarDigitaisEmpregado(const char* ip, const char* chave,
                                                          const char* porta, const char* pis,
                                                          const char* diretorio);
VX7100_API int VX7100_CALL VX7100_ListarTodasDigitaisCadastradas(const char* ip,
                                                                 const char* chave,
                                                                 const char* porta,
                                                                 const char* diretorio);

/* AFD exports: the records of the type in the name from nsr on, written into
 * a file in diretorio. An export that fails leaves no file under its name:
 * the lines are written to a temporary file that is renamed only when the
 * whole call succeeded. */
VX7100_API int VX7100_CALL VX7100_ExportaAFDRegistro2(const char* ip, const char* chave,
                                                      const char* porta, int nsr,
                                                      const char* diretorio);
VX7100_API int VX7100_CALL VX7100_ExportaAFDRegistro3(const char* ip, const char* chave,
                                                      const char* porta, int nsr,
                                                      const char* diretorio);
VX7100_API int VX7100_CALL VX7100_ExportaAFDRegistro4(const char* ip, const char* chave,
                                                      const char* porta, int nsr,
                                                      const char* diretorio);
VX7100_API int VX7100_CALL VX7100_ExportaAFDRegistro5(const char* ip, const char* chave,
                                                      const char* porta, int nsr,
                                                      const char* diretorio);

#ifdef __cplusplus
}
#endif

#endif /* VEXOR7100_H */
